#include "platform/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

// What file and folder operations meet says itself in Portuguese, with a phrase of its own and
// none of the system's English; to follow a colon, it has no period of its own. A number
// without a phrase says its number, the system's text after it as detail.
TEST(SystemReason, CommonErrorsInPortugueseAndAnyOtherByItsNumber) {
    for (const int err : {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, EROFS, ENOSPC, EDQUOT, EMFILE, ENFILE, EBUSY,
                          EEXIST, ENAMETOOLONG, ELOOP, EIO, EXDEV, ETXTBSY, EINVAL, ENXIO, EAGAIN, EWOULDBLOCK, EFBIG,
                          ENOTEMPTY}) {
        SCOPED_TRACE(std::strerror(err));
        const std::string motivo = plat::SystemReason(err);
        ASSERT_FALSE(motivo.empty());
        EXPECT_EQ(motivo.find(std::strerror(err)), std::string::npos) << motivo;
        EXPECT_NE(motivo.rfind("erro ", 0), 0u) << motivo;  // a phrase of its own, not the number
        EXPECT_NE(motivo.back(), '.') << motivo;
    }
    EXPECT_EQ(plat::SystemReason(ENOENT), "o arquivo ou a pasta não existe");
    EXPECT_EQ(plat::SystemReason(EACCES), "permissão negada");
    EXPECT_EQ(plat::SystemReason(4000), "erro 4000 do sistema (" + std::string(std::strerror(4000)) + ")");
    EXPECT_EQ(plat::SystemReason(ENOTSOCK), "erro " + std::to_string(ENOTSOCK) + " do sistema (" +
                                                std::string(std::strerror(ENOTSOCK)) + ")");
}

/*
 * Checks that the version info read at run time matches the build: FileVersion equals the VERSION
 * given in CMakeLists.txt's project() call, ProductName is the fixed product text, and an unknown
 * key yields an empty string.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/version.h"
#include "platform/files.h"

TEST(Configuration, VersionFromTheBuild) {
    const std::string cmake = plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/CMakeLists.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(\S+ VERSION ([0-9.]+))")));
    EXPECT_EQ(GetVersionInfoValue("FileVersion"), m[1].str());
    EXPECT_EQ(GetVersionInfoValue("ProductName"), "QOR - NFCe Lantero Utilitário");
    EXPECT_EQ(GetVersionInfoValue("NoSuchKey"), "");
}

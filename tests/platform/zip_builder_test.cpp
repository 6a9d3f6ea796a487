// The archive builder, read back by libzip and by the unzip program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "scratch_folder.h"
#include "sync_watch.h"

using plat::ZipBuilder;

namespace {

const plat::TDateTime kQuando = plat::EncodeDateTime(2026, 3, 31, 18, 45, 10, 0);

// `unzip -t` on the file, when the program is installed.
void CheckWithUnzip(const std::string& file) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) return;
    EXPECT_EQ(std::system(("unzip -tqq '" + file + "' >/dev/null").c_str()), 0) << file;
}

TEST(ZipBuilder, EntriesComeBackWithTheirBytesAndTime) {
    testing_tmp::ScratchFolder dir;
    ZipBuilder zip(kQuando);
    const std::string grande(200000, 'x');
    zip.Add("1/NFe1.xml", "<a>ção</a>");
    zip.Add("SemSerie/NFe2.xml", "");
    zip.Add("1/NFe3.xml", grande);
    EXPECT_EQ(zip.Count(), 3u);
    const std::string bytes = zip.Finish();
    EXPECT_LT(bytes.size(), 2000u);  // compressed as it went in

    const std::string file = dir / "a.zip";
    plat::WriteFileAtomic(file, bytes);
    const plat::ZipReader r = plat::ZipReader::FromFile(file);
    EXPECT_EQ(r.EntryNames(), (std::vector<std::string>{"1/NFe1.xml", "SemSerie/NFe2.xml", "1/NFe3.xml"}));
    EXPECT_EQ(r.Read("1/NFe1.xml"), "<a>ção</a>");
    EXPECT_EQ(r.Read("SemSerie/NFe2.xml"), "");
    EXPECT_EQ(r.Read("1/NFe3.xml"), grande);
    CheckWithUnzip(file);
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        const std::string listing = dir / "l.txt";
        ASSERT_EQ(std::system(("unzip -l '" + file + "' > '" + listing + "'").c_str()), 0);
        EXPECT_NE(plat::ReadFileBytes(listing).find("2026-03-31 18:45"), std::string::npos);
    }
}

TEST(ZipBuilder, AnEmptyArchiveIsValid) {
    testing_tmp::ScratchFolder dir;
    const std::string file = dir / "vazio.zip";
    plat::WriteFileAtomic(file, ZipBuilder(kQuando).Finish());
    EXPECT_TRUE(plat::ZipReader::FromFile(file).EntryNames().empty());
}

TEST(ZipBuilder, MoreThan65535EntriesTakeTheZip64Records) {
    testing_tmp::ScratchFolder dir;
    ZipBuilder zip(kQuando);
    constexpr int kEntradas = 70000;
    for (int i = 0; i < kEntradas; ++i) zip.Add(plat::Format("%d/%06d.xml", i % 3, i), std::to_string(i));
    const std::string file = dir / "grande.zip";
    plat::WriteFileAtomic(file, zip.Finish());
    const plat::ZipReader r = plat::ZipReader::FromFile(file);
    const std::vector<std::string> names = r.EntryNames();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kEntradas));
    EXPECT_EQ(names.back(), "0/069999.xml");
    EXPECT_EQ(r.Read("2/065537.xml"), "65537");
    CheckWithUnzip(file);
}

TEST(ZipBuilder, NamesThatLeaveTheArchiveAreRefused) {
    ZipBuilder zip(kQuando);
    for (const char* nome : {"../x.xml", "/x.xml", "a\\b.xml", "C:/x.xml", "a/../../x.xml", "pasta/", ""})
        EXPECT_THROW(zip.Add(nome, "x"), plat::Exception) << nome;
    EXPECT_EQ(zip.Count(), 0u);
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0u;
}

// While an export writes, its temporary beside the archive is its owner's alone; the archive
// gets the mode a new file always had (0644 less the umask). What an export killed before its
// rename left goes when that archive is written again; another archive's stays.
TEST(ZipWriter, ItsTemporaryIsTheOwnersAloneAndWhatAKilledExportLeftGoes) {
    testing_tmp::ScratchFolder dir;
    const mode_t umaskBefore = ::umask(027);
    const std::string marco = dir / "marco.zip", abril = dir / "abril.zip";
    std::string deMarco, deAbril;  // the temporaries of two exports at once
    {
        plat::ZipWriter m(marco, kQuando), a(abril, kQuando);
        m.Add("1/a.xml", "a");
        for (const std::string& name : plat::ListFiles(dir.Path()))
            (plat::StartsWith(name, "marco.zip") ? deMarco : deAbril) = dir / name;
        ASSERT_FALSE(deMarco.empty());
        ASSERT_FALSE(deAbril.empty());
        EXPECT_EQ(ModeOf(deMarco), 0600u);
        EXPECT_EQ(ModeOf(deAbril), 0600u);
    }
    // as two killed exports leave them
    plat::AppendToFile(deMarco, "resto de marco");
    plat::AppendToFile(deAbril, "resto de abril");
    {
        plat::ZipWriter w(marco, kQuando);
        w.Add("1/a.xml", "a");
        w.Commit();
    }
    ::umask(umaskBefore);
    EXPECT_EQ(plat::ZipReader::FromFile(marco).Read("1/a.xml"), "a");
    EXPECT_EQ(ModeOf(marco), 0640u);
    EXPECT_EQ(plat::ListFiles(dir.Path()), (std::vector<std::string>{plat::ExtractFileName(deAbril), "marco.zip"}));
    EXPECT_EQ(plat::ReadFileBytes(deAbril), "resto de abril");
}

// A disk that cannot flush: Commit raises, the temporary's descriptor is closed and the earlier
// archive stays. A disk that can: the folder is flushed once the archive has its name.
TEST(ZipWriter, AFailedFlushClosesTheFileAndTheFolderIsFlushedAfterTheRename) {
    testing_tmp::ScratchFolder dir;
    const std::string file = dir / "marco.zip";
    plat::WriteFileAtomic(file, "anterior");
    {
        testing_sync::SyncWatch watch(true);
        plat::ZipWriter w(file, kQuando);
        w.Add("1/a.xml", "a");
        EXPECT_THROW(w.Commit(), plat::EFileError);
        ASSERT_EQ(watch.Seen().size(), 1u);
        EXPECT_TRUE(testing_sync::Closed(watch.Seen()[0].fd));
    }
    EXPECT_EQ(plat::ReadFileBytes(file), "anterior");
    EXPECT_EQ(plat::ListFiles(dir.Path()), std::vector<std::string>{"marco.zip"});

    testing_sync::SyncWatch watch;
    plat::ZipWriter w(file, kQuando);
    w.Add("1/a.xml", "a");
    w.Commit();
    ASSERT_EQ(watch.Seen().size(), 2u);
    EXPECT_FALSE(watch.Seen()[0].folder);
    EXPECT_TRUE(watch.Seen()[1].folder);
    EXPECT_EQ(watch.Seen()[1].path, dir.Path());
    EXPECT_EQ(watch.Seen()[1].files, std::vector<std::string>{"marco.zip"});
}

}  // namespace

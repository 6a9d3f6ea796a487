#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/exception.h"
#include "platform/files.h"
#include "scratch_folder.h"

using namespace plat;
using testing_tmp::ScratchFolder;

TEST(Files, PathHelpers) {
    EXPECT_EQ(NativePath("Plugin\\Ibira\\Esquemas\\vm60\\"), "Plugin/Ibira/Esquemas/vm60/");
    EXPECT_EQ(JoinPath("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(JoinPath("/a/b/", "/c"), "/a/b/c");
    EXPECT_EQ(JoinPath("", "c"), "c");
    EXPECT_EQ(IncludeTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(ExtractFileName("/a/b/c.xml"), "c.xml");
    EXPECT_EQ(ExtractFileDir("/a/b/c.xml"), "/a/b");
    EXPECT_EQ(ExtractFileDir("/c.xml"), "/");
    EXPECT_EQ(ExtractFileDir("c.xml"), "");
}

TEST(Files, ProgramFolderIsTheExecutablesFolderUnlessOverridden) {
    const std::string exeFolder = ProgramFolder();
    EXPECT_EQ(exeFolder, IncludeTrailingSeparator(
                             std::filesystem::read_symlink("/proc/self/exe").parent_path().string()));
    OverrideProgramFolder("/tmp/elsewhere");
    EXPECT_EQ(ProgramFolder(), "/tmp/elsewhere/");
    OverrideProgramFolder("");
    EXPECT_EQ(ProgramFolder(), exeFolder);
}

TEST(Files, FoldersAndListing) {
    ScratchFolder tmp;
    const std::string deep = tmp / "a/b/c";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(ForceDirectories(deep));  // already there
    EXPECT_TRUE(DirectoryExists(deep));
    WriteFileAtomic(tmp / "a/z.txt", "z");
    WriteFileAtomic(tmp / "a/m.txt", "m");
    EXPECT_EQ(ListFiles(tmp / "a"), (std::vector<std::string>{"m.txt", "z.txt"}));
    EXPECT_TRUE(FileExists(tmp / "a/m.txt"));
    EXPECT_FALSE(FileExists(tmp / "a/b"));
    // a file standing where a folder should go
    EXPECT_FALSE(ForceDirectories(tmp / "a/m.txt/sub"));
    EXPECT_TRUE(DeleteFileIfExists(tmp / "a/m.txt"));
    EXPECT_TRUE(DeleteFileIfExists(tmp / "a/m.txt"));
    EXPECT_TRUE(ListFiles(tmp / "missing").empty());
}

TEST(Files, ReadAndAppend) {
    ScratchFolder tmp;
    const std::string path = tmp / "log.txt";
    AppendToFile(path, "one\r\n");
    AppendToFile(path, std::string("two\0\xFF\r\n", 7));
    EXPECT_EQ(ReadFileBytes(path), std::string("one\r\ntwo\0\xFF\r\n", 12));
    try {
        ReadFileBytes(tmp / "nope.json");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_NE(e.Message().find(tmp / "nope.json"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("No such file"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(AppendToFile(tmp / "no/folder.txt", "x"), EFileError);
}

TEST(Files, AnAppendingFileFollowsItsPathWhenTheFileIsRemovedOrReplaced) {
    ScratchFolder tmp;
    const std::string path = tmp / "Log/dia.txt";
    AppendingFile file;
    file.Append(path, "um\r\n");  // the folder is made
    file.Append(path, "dois\r\n");
    EXPECT_EQ(ReadFileBytes(path), "um\r\ndois\r\n");  // each line there once Append returns

    // removed with its folder: made again, not written into the removed one
    std::filesystem::remove_all(tmp / "Log");
    file.Append(path, "tres\r\n");
    EXPECT_EQ(ReadFileBytes(path), "tres\r\n");

    // moved away and another file put in its place: the new one gets the line
    ASSERT_EQ(::rename(path.c_str(), (tmp / "velho.txt").c_str()), 0);
    WriteFileAtomic(path, "novo\r\n");
    file.Append(path, "quatro\r\n");
    EXPECT_EQ(ReadFileBytes(path), "novo\r\nquatro\r\n");
    EXPECT_EQ(ReadFileBytes(tmp / "velho.txt"), "tres\r\n");

    // another path, then back
    file.Append(tmp / "Log/outro.txt", "cinco\r\n");
    file.Append(path, "seis\r\n");
    EXPECT_EQ(ReadFileBytes(tmp / "Log/outro.txt"), "cinco\r\n");
    EXPECT_EQ(ReadFileBytes(path), "novo\r\nquatro\r\nseis\r\n");

    // a file where the folder should be: an error, and the next append once it is gone works
    const std::string bloqueado = tmp / "Bloqueio/dia.txt";
    WriteFileAtomic(tmp / "Bloqueio", "x");
    EXPECT_THROW(file.Append(bloqueado, "sete\r\n"), EFileError);
    ASSERT_TRUE(DeleteFileIfExists(tmp / "Bloqueio"));
    file.Append(bloqueado, "oito\r\n");
    EXPECT_EQ(ReadFileBytes(bloqueado), "oito\r\n");
}

TEST(Files, AtomicWriteReplacesTheWholeFile) {
    ScratchFolder tmp;
    const std::string path = tmp / "data.bin";
    WriteFileAtomic(path, std::string(10000, 'o'));
    WriteFileAtomic(path, "new");
    EXPECT_EQ(ReadFileBytes(path), "new");
    WriteFileAtomic(path, "");
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"data.bin"});
}

TEST(Files, PrivateFileIsReadableByItsOwnerAloneWhateverItReplaces) {
    ScratchFolder tmp;
    const std::string path = tmp / "chave.pfx";
    auto mode = [&] { return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u; };
    const mode_t umaskBefore = ::umask(0);  // nothing taken away: the modes are the function's own
    WriteFileAtomic(path, "shared");
    EXPECT_EQ(mode(), 0644u);
    WriteFileAtomic(path, "secret", FileAccess::OwnerOnly);
    EXPECT_EQ(mode(), 0600u);
    ::umask(0277);  // an umask that would leave the owner unable to write
    WriteFileAtomic(path, "secret 2", FileAccess::OwnerOnly);
    ::umask(umaskBefore);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(ReadFileBytes(path), "secret 2");
}

// One holder at a time, another open of the same file in this process included; the lock goes
// with its holder (a crashed process's goes with the process: demo_servicos' tests).
TEST(Files, FileLockHasOneHolderAtATime) {
    ScratchFolder tmp;
    const std::string path = tmp / "pasta.lock";
    auto first = FileLock::TryLock(path);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileLock::TryLock(path), nullptr);
    EXPECT_EQ(FileLock::TryLock(path), nullptr);
    first.reset();
    auto second = FileLock::TryLock(path);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(FileLock::TryLock(path), nullptr);
    EXPECT_THROW(FileLock::TryLock(tmp / "falta/pasta.lock"), EFileError);
}

TEST(Files, FailedAtomicWriteLeavesTheOldFileWhole) {
    ScratchFolder tmp;
    const std::string path = tmp / "data.bin";
    const std::string old(4096, 'o');
    WriteFileAtomic(path, old);

    // The disk "fills up" half-way through the new content: a file size limit makes the
    // write fail even for a privileged user.
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        WriteFileAtomic(path, std::string(50000, 'n'));
    } catch (const EFileError& e) {
        raised = true;
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"data.bin"});  // no temporary left

    // a folder in the way of the rename
    ASSERT_TRUE(ForceDirectories(tmp / "folder"));
    EXPECT_THROW(WriteFileAtomic(tmp / "folder", "x"), EFileError);
    EXPECT_TRUE(DirectoryExists(tmp / "folder"));
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"data.bin"});

    // no folder to write into
    EXPECT_THROW(WriteFileAtomic(tmp / "missing/x.txt", "x"), EFileError);
}

TEST(Files, TemporaryFolderAndComputerName) {
    EXPECT_EQ(TempFolder().back(), '/');
    EXPECT_FALSE(ComputerName().empty());
}

TEST(Files, StagedFileAppearsOnlyOnCommitAndLeavesNoTraceOtherwise) {
    ScratchFolder tmp;
    const std::string path = tmp / "nota.xml";
    WriteFileAtomic(path, "earlier good file");
    {
        StagedFile dropped(path, "new bytes");
        EXPECT_EQ(ReadFileBytes(path), "earlier good file");  // not in place before Commit
        EXPECT_EQ(ListFiles(tmp.Path()).size(), 2u);          // the target and the temporary
    }
    EXPECT_EQ(ReadFileBytes(path), "earlier good file");
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"nota.xml"});

    const std::string fresh = tmp / "nova.xml";
    {
        StagedFile staged(fresh, std::string("\xEF\xBB\xBF<a>\r\n</a>", 12));
        EXPECT_FALSE(FileExists(fresh));
        staged.Commit();
        staged.Commit();  // once is enough
    }
    EXPECT_EQ(ReadFileBytes(fresh), std::string("\xEF\xBB\xBF<a>\r\n</a>", 12));  // the bytes as given
    EXPECT_EQ(ListFiles(tmp.Path()), (std::vector<std::string>{"nota.xml", "nova.xml"}));

    EXPECT_THROW(StagedFile(tmp / "no/folder/x.xml", "x"), EFileError);
}

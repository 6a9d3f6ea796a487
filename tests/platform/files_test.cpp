#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "fakes/process.h"
#include "fakes/error_message.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "scratch_folder.h"
#include "sync_watch.h"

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
        EXPECT_NE(e.Message().find("o arquivo ou a pasta não existe"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(AppendToFile(tmp / "no/folder.txt", "x"), EFileError);
}

// What the system refuses reaches the operator naming the file, the system's reason in
// Portuguese (plat::SystemReason), never in the system's English.
TEST(Files, ARefusalOfTheSystemNamesTheFileInPortuguese) {
    ScratchFolder tmp;
    const std::string nenhum = tmp / "nenhum.json", pasta = tmp / "pasta.xml", arquivo = tmp / "arquivo.txt",
                      fechado = tmp / "fechado.txt", semPasta = tmp / "nenhuma/a.txt";
    ASSERT_TRUE(ForceDirectories(pasta));
    WriteFileAtomic(arquivo, "x");
    WriteFileAtomic(fechado, "x");
    ASSERT_EQ(::chmod(fechado.c_str(), 0), 0);
    const auto recusa = [](const std::string& oQue, const std::string& caminho, const std::string& porque) {
        return "Não foi possível " + oQue + " o arquivo \"" + caminho + "\": " + porque + ".";
    };
    struct Caso {
        const char* nome;
        std::function<void()> agir;
        std::string recusa;
    };
    std::vector<Caso> casos = {
        {"a missing file read", [&] { ReadFileBytes(nenhum); },
         recusa("abrir", nenhum, "o arquivo ou a pasta não existe")},
        {"a folder read as a file", [&] { ReadFileBytes(pasta); }, recusa("ler", pasta, "é uma pasta, não um arquivo")},
        {"a folder appended to as a file", [&] { AppendToFile(pasta, "x"); },
         recusa("abrir", pasta, "é uma pasta, não um arquivo")},
        {"a file where a folder should be", [&] { AppendToFile(arquivo + "/sub.txt", "x"); },
         recusa("abrir", arquivo + "/sub.txt", "uma parte do caminho não é uma pasta")},
        {"a file written into a missing folder", [&] { WriteFileAtomic(semPasta, "x"); },
         recusa("criar", semPasta, "o arquivo ou a pasta não existe")},
    };
    if (::geteuid() != 0)  // the superuser reads it all the same
        casos.push_back({"a file without permission", [&] { ReadFileBytes(fechado); },
                         recusa("abrir", fechado, "permissão negada")});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(fakes::MessageOf<EFileError>(c.agir), c.recusa);
    }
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

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0u;
}

// The one file of `folder` that is not `except`.
std::string OtherFile(const std::string& folder, const std::string& except) {
    std::vector<std::string> names = ListFiles(folder);
    names.erase(std::remove(names.begin(), names.end(), except), names.end());
    return names.size() == 1 ? JoinPath(folder, names[0]) : std::string();
}

}  // namespace

// While it waits, a temporary is its owner's alone, whatever the umask; the file put in place
// gets the mode such a file always had: 0644 less the umask, or exactly 0600 for a private one.
TEST(Files, TemporariesAreTheOwnersAloneAndTheFileKeepsItsMode) {
    struct Case {
        mode_t umask;
        FileAccess access;
        unsigned final;
    } cases[] = {
        {022, FileAccess::Shared, 0644},    {027, FileAccess::Shared, 0640},   {0, FileAccess::Shared, 0644},
        {0277, FileAccess::Shared, 0400},   {022, FileAccess::OwnerOnly, 0600}, {0277, FileAccess::OwnerOnly, 0600},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", final " << c.final);
        ScratchFolder tmp;
        ::umask(c.umask);
        // a staged file: the temporary can be seen while it waits for its Commit
        const std::string nota = tmp / "nota.xml";
        {
            StagedFile staged(nota, "<a/>", c.access);
            const std::string temporary = OtherFile(tmp.Path(), "nota.xml");
            ASSERT_FALSE(temporary.empty());
            EXPECT_EQ(ModeOf(temporary), 0600u);
            staged.Commit();
        }
        EXPECT_EQ(ModeOf(nota), c.final);
        // a whole-file write: the temporary as its flush sees it
        const std::string data = tmp / "data.bin";
        {
            testing_sync::SyncWatch watch;
            WriteFileAtomic(data, "bytes", c.access);
            ASSERT_FALSE(watch.Seen().empty());
            EXPECT_FALSE(watch.Seen()[0].folder);
            EXPECT_EQ(watch.Seen()[0].mode, 0600u);
        }
        EXPECT_EQ(ModeOf(data), c.final);
        ::umask(022);
    }
    ::umask(umaskBefore);
}

// A writer finds the temporaries of its own target: what a writer killed before its rename left
// goes at the next write of that target; one that a running writer holds (another process here)
// stays, and so do the temporaries of other targets and the operator's own files. Two writers of
// one target at once each have their own.
TEST(Files, AStaleTemporaryOfTheSameTargetGoesAtItsNextWrite) {
    ScratchFolder tmp;
    const std::string nota = tmp / "nota.xml";
    std::map<std::string, std::string> temporary;  // by what it holds
    {
        StagedFile a(nota, "a"), b(nota, "b"), c(tmp / "outra.xml", "c");
        for (const std::string& name : ListFiles(tmp.Path())) temporary[ReadFileBytes(tmp / name)] = tmp / name;
        ASSERT_EQ(temporary.size(), 3u);
        a.Commit();
        b.Commit();
    }
    EXPECT_EQ(ReadFileBytes(nota), "b");
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"nota.xml"});

    // what three killed writers left, and files of the operator's with names alike
    for (const auto& [bytes, path] : temporary) AppendToFile(path, "resto " + bytes);
    const std::vector<std::string> own = {"nota.xml.bak", "nota.xml.tmp", "nota.xml~"};
    for (const std::string& name : own) AppendToFile(tmp / name, name);
    // a running writer holds b's
    fakes::BackgroundProcess writer(
        {"sh", "-c", "exec 9<\"$1\" && flock 9 && echo holding && exec sleep 600", "sh", temporary["b"]});
    ASSERT_TRUE(writer.WaitForOutput("holding", 30000)) << writer.Output();

    WriteFileAtomic(nota, "novo");
    EXPECT_EQ(ReadFileBytes(nota), "novo");
    EXPECT_FALSE(FileExists(temporary["a"]));
    EXPECT_EQ(ReadFileBytes(temporary["b"]), "resto b");
    EXPECT_EQ(ReadFileBytes(temporary["c"]), "resto c");
    for (const std::string& name : own) EXPECT_EQ(ReadFileBytes(tmp / name), name);

    writer.Kill();  // and dies before its rename
    {
        StagedFile again(nota, "de novo");
        again.Commit();
    }
    EXPECT_EQ(ReadFileBytes(nota), "de novo");
    std::vector<std::string> expected = {"nota.xml", ExtractFileName(temporary["c"])};
    expected.insert(expected.end(), own.begin(), own.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFiles(tmp.Path()), expected);
}

// A disk that cannot flush: the write raises naming the file, its descriptor is closed, the
// temporary goes and the file keeps what it had.
TEST(Files, AFailedFlushClosesTheFileAndLeavesTheOldOne) {
    ScratchFolder tmp;
    const std::string path = tmp / "data.bin";
    WriteFileAtomic(path, "antigo");
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"WriteFileAtomic", [&] { WriteFileAtomic(path, "novo"); }},
        {"StagedFile", [&] { StagedFile staged(path, "novo"); }},
    };
    for (const auto& [what, write] : writes) {
        testing_sync::SyncWatch watch(true);
        try {
            write();
            ADD_FAILURE() << what << ": no error";
        } catch (const EFileError& e) {
            EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(": falha de leitura ou gravação no disco."), std::string::npos) << e.Message();
        }
        ASSERT_EQ(watch.Seen().size(), 1u) << what;
        EXPECT_TRUE(testing_sync::Closed(watch.Seen()[0].fd)) << what;
        EXPECT_EQ(ReadFileBytes(path), "antigo") << what;
        EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"data.bin"}) << what;
    }
}

// Once the file has its name, its folder is flushed too, so that the new name outlives a power
// loss.
TEST(Files, TheFolderIsFlushedAfterTheRename) {
    ScratchFolder tmp;
    const std::string path = tmp / "data.bin";
    for (int i = 0; i < 2; ++i) {
        testing_sync::SyncWatch watch;
        if (i == 0) {
            WriteFileAtomic(path, "novo");
        } else {
            StagedFile staged(path, "de novo");
            staged.Commit();
        }
        ASSERT_EQ(watch.Seen().size(), 2u) << i;
        EXPECT_FALSE(watch.Seen()[0].folder) << i;
        EXPECT_TRUE(watch.Seen()[1].folder) << i;
        EXPECT_EQ(watch.Seen()[1].path, tmp.Path()) << i;
        EXPECT_EQ(watch.Seen()[1].files, std::vector<std::string>{"data.bin"}) << i;  // renamed by then
        EXPECT_TRUE(testing_sync::Closed(watch.Seen()[1].fd)) << i;
    }
}

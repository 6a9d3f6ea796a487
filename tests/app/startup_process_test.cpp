// The start-up as a process: the probe (the program's start without its window) is put
// into a scratch folder, which thereby is its program folder, and run there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "platform/files.h"
#include "platform/resources.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"
#include "platform/zip.h"

namespace fs = std::filesystem;

namespace {

// What one probe run leaves behind: its exit status, all it wrote to standard output and error,
// and the name=value pairs parsed out of that output.
struct ProbeRun {
    // Stays -1 unless the child ended through a normal exit; a child killed by a signal keeps it,
    // and no test accepts it.
    int exitCode = -1;
    std::string out, err;
    std::map<std::string, std::string> values;
};

// Owns a scratch folder holding the probe under the program's executable name, so the probe takes
// that folder as its program folder; Config, Start and Logs all work inside it.
class ProbeFolder {
public:
    ProbeFolder() {
        exe_ = folder_ / "Velquarine_NFCe_Lantero";
        std::error_code ec;
        // A hard link spares copying the probe's bytes; when linking fails, for example across
        // file systems, the copy below is made instead, and that copy throws if it fails too.
        fs::create_hard_link(ZQ_STARTUP_PROBE, exe_, ec);
        if (ec) fs::copy_file(ZQ_STARTUP_PROBE, exe_);
    }
    std::string operator/(const std::string& name) const { return folder_ / name; }
    // The folder path with a trailing separator, the form the probe must print for AppPath.
    std::string Path() const { return plat::IncludeTrailingSeparator(folder_.Path()); }
    // An empty string still writes an empty file, which is a different case from never calling
    // Config, where the file is missing.
    void Config(const std::string& bytes) const { plat::WriteFileAtomic(folder_ / "Velquarine_NFCe_Lantero.json", bytes); }

    // Runs the probe as a child process and waits for it to end; its output goes through two files
    // that are read back only after the child is gone.
    ProbeRun Start() const {
        ProbeRun r;
        const std::string outPath = folder_ / "probe.out", errPath = folder_ / "probe.err";
        const pid_t pid = fork();
        if (pid == 0) {
            // Runs only in the child: stdout and stderr are redirected to the two files before
            // exec, so the probe's printed values and error text land there.
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            chdir("/");  // the program folder must come from the executable, not the working folder
            execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl failed; _exit leaves without flushing the stdio buffers the
            // child inherited from the test process, and 127 is the shell's code for a command
            // that could not run.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = plat::ReadFileBytes(outPath);
        r.err = plat::ReadFileBytes(errPath);
        plat::DeleteFileIfExists(outPath);
        plat::DeleteFileIfExists(errPath);
        // Each line splits at its first '=', so a value may itself hold '=': "ProxyPassword=a=b"
        // gives the value "a=b"; lines without '=' are skipped and a repeated name keeps its last
        // value.
        for (const std::string& line : plat::Split(r.out, '\n')) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) r.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return r;
    }

    // The daily log files and their contents.
    std::map<std::string, std::string> Logs() const {
        // Keyed by bare file name, which the tests match against the daily name pattern.
        std::map<std::string, std::string> logs;
        for (const auto& name : plat::ListFiles(folder_ / "Log/Util"))
            logs[name] = plat::ReadFileBytes(folder_ / ("Log/Util/" + name));
        return logs;
    }

private:
    // Each ProbeFolder gets its own, so cases run in a loop never see each other's files.
    testing_tmp::ScratchFolder folder_;
    std::string exe_;
};

// The schema archive's entry names, sorted so the comparison with the unpacked folder's listing
// does not depend on the order inside the archive.
std::vector<std::string> SchemaNames() {
    auto names = plat::ZipReader::FromBytes(std::string(plat::GetResource("NFCeEsquemas"))).EntryNames();
    std::sort(names.begin(), names.end());
    return names;
}

// Matched against a whole log text: one line of time of day, two spaces, the message and a CRLF
// ending, so regex_match fails as soon as a second line was logged.
const std::regex kLogLine("\\d\\d:\\d\\d:\\d\\d  [^\r\n]*\r\n");
// Four-digit year, month and day joined by hyphens, then .txt.
const std::regex kLogName("\\d{4}-\\d\\d-\\d\\d\\.txt");

}  // namespace

// Only DatabaseHost is set, so everything else comes from defaults; a stale schema file is planted
// first and must be overwritten by the start.
TEST(StartupProcess, StartsInItsOwnFolderUnpacksTheSchemasAndLogs) {
    ProbeFolder p;
    p.Config(R"({"DatabaseHost":"srv"})");
    ASSERT_TRUE(plat::ForceDirectories(p / "Plugin/Ibira/Esquemas/vm60"));
    plat::WriteFileAtomic(p / "Plugin/Ibira/Esquemas/vm60/leiauteNFe_v4.00.xsd", "stale");  // gets refreshed
    const ProbeRun r = p.Start();
    // Stops here, since the later checks read files a successful start should have made; the
    // probe's error text is shown.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.values.at("AppPath"), p.Path());
    EXPECT_EQ(r.values.at("DatabaseHost"), "srv");
    EXPECT_EQ(r.err, "");

    const std::string schemas = p / "Plugin/Ibira/Esquemas/vm60";
    EXPECT_EQ(plat::ListFiles(schemas), SchemaNames());  // exactly the zip's files, no zip left
    // The stale bytes must be replaced by the source tree's schema, not merely left in place
    // beside the unpacked ones.
    EXPECT_EQ(plat::ReadFileBytes(schemas + "/leiauteNFe_v4.00.xsd"),
              plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/leiauteNFe_v4.00.xsd"));

    const auto logs = p.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs.begin()->first, kLogName)) << logs.begin()->first;
    const std::string& text = logs.begin()->second;
    // A single matching line means the start logged only its started message and no error.
    EXPECT_TRUE(std::regex_match(text, kLogLine)) << text;
    EXPECT_NE(text.find("  Programa iniciado: QOR - NFCe Lantero Utilitário "), std::string::npos) << text;
}

TEST(StartupProcess, ValuesReadFromTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        std::map<std::string, std::string> expected;
    };
    // Missing or empty values fall back to defaults, but an empty proxy password stays empty; a
    // port that is not a number reads as 0; of three duplicates, the empty first and A2 both lose
    // to A1; the same text in three encodings must read back as the same UTF-8.
    const Case cases[] = {
        {"empty file", "", {{"DatabaseHost", "127.0.0.1"}, {"DatabasePassword", "PALDROVINUKAS"},
                            {"DatabaseAlias", "VELQUARINE_KOVAF"}, {"DatabaseUsername", "sa"}}},
        {"empty object", "{}", {{"DatabasePassword", "PALDROVINUKAS"}, {"DatabasePort", "0"}, {"ProxyPassword", ""}}},
        {"empty password", R"({"DatabasePassword":""})", {{"DatabasePassword", "PALDROVINUKAS"}}},
        {"enciphered passwords", R"({"DatabasePassword":"oz3QYfsdMBk=","ProxyPassword":"gCrRceNsMBq++fM="})",
         {{"DatabasePassword", "senha123"}, {"ProxyPassword", "Proxy@2024!"}}},
        {"port as string", R"({"DatabasePort":"1433"})", {{"DatabasePort", "1433"}}},
        {"port not a number", R"({"DatabasePort":"abc"})", {{"DatabasePort", "0"}}},
        {"port number 0", R"({"DatabasePort":0})", {{"DatabasePort", "0"}}},
        {"empty cloud", R"({"VelquarineCloud":""})", {{"VelquarineCloud", "https://api.velquarine.com.br"}}},
        {"first duplicate", R"({"DatabaseAlias":"","DatabaseAlias":"A1","DatabaseAlias":"A2"})",
         {{"DatabaseAlias", "A1"}}},
        {"UTF-8 without mark", R"({"DatabaseAliasKova":"SÃO_JOSÉ"})", {{"DatabaseAliasKova", "SÃO_JOSÉ"}}},
        {"UTF-8 with mark", "\xEF\xBB\xBF{\"DatabaseAliasKova\":\"SÃO_JOSÉ\"}", {{"DatabaseAliasKova", "SÃO_JOSÉ"}}},
        {"Windows-1252", plat::Utf8ToAnsi(R"({"DatabaseAliasKova":"SÃO_JOSÉ"})"), {{"DatabaseAliasKova", "SÃO_JOSÉ"}}},
        {"our own members", R"({"DatabaseSQLiteFile":"local.sqlite","DatabaseOdbcDriver":"ODBC Driver 18"})",
         {{"DatabaseSQLiteFile", "local.sqlite"}, {"DatabaseOdbcDriver", "ODBC Driver 18"}}},
    };
    for (const auto& c : cases) {
        ProbeFolder p;
        p.Config(c.bytes);
        const ProbeRun r = p.Start();
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        for (const auto& [name, value] : c.expected) EXPECT_EQ(r.values.at(name), value) << c.what << ": " << name;
        // Only the count is checked here, as the first test already compares names and contents.
        EXPECT_EQ(plat::ListFiles(p / "Plugin/Ibira/Esquemas/vm60").size(), SchemaNames().size()) << c.what;
    }
}

// Each failing case must exit with 1, name the cause on stderr, print no values, log the errors of
// both the schema step and the start, and create no Plugin folder.
TEST(StartupProcess, UnreadableOrInvalidConfigurationStopsWithExitCode1) {
    // folderInItsPlace puts a directory where the configuration file belongs, so the path exists
    // but cannot be read as a file.
    struct Case { const char* what; const char* bytes; const char* message; bool folderInItsPlace = false; };
    const Case cases[] = {
        {"missing file", nullptr, "Velquarine_NFCe_Lantero.json"},
        {"unreadable file", nullptr, "Não foi possível ler o arquivo", true},
        {"not JSON", "{\"DatabaseHost\": srv}", "Arquivo de configuração inválido: \""},
        {"JSON array", "[]", "Invalid class typecast"},
    };
    for (const auto& c : cases) {
        ProbeFolder p;
        if (c.bytes) p.Config(c.bytes);
        if (c.folderInItsPlace) {
            ASSERT_TRUE(plat::ForceDirectories(p / "Velquarine_NFCe_Lantero.json"));
        }
        const ProbeRun r = p.Start();
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // No DatabaseHost line shows the probe's callback never ran.
        EXPECT_EQ(r.values.count("DatabaseHost"), 0u) << c.what;  // no start on defaults
        // The array case fails on a type error whose message does not carry the file's path.
        if (std::string(c.what) != "JSON array") {
            EXPECT_NE(r.err.find(p / "Velquarine_NFCe_Lantero.json"), std::string::npos) << c.what << ": " << r.err;
        }
        // the schema step could not load the configuration either: both are in the log
        const auto logs = p.Logs();
        ASSERT_EQ(logs.size(), 1u) << c.what;
        const std::string& text = logs.begin()->second;
        EXPECT_NE(text.find("  Esquemas XSD não atualizados: "), std::string::npos) << text;
        EXPECT_NE(text.find("  Erro ao iniciar o programa: "), std::string::npos) << text;
        EXPECT_FALSE(plat::DirectoryExists(p / "Plugin")) << c.what;
    }
}

// A schema failure is only logged: the start still exits 0 and the schema folder keeps what it
// held.
TEST(StartupProcess, SchemaStepFailureIsLoggedAndTheStartGoesOn) {
    ProbeFolder p;
    p.Config("{}");
    // the archive cannot be written: a folder stands in its place
    ASSERT_TRUE(plat::ForceDirectories(p / "Plugin/Ibira/Esquemas/vm60/NFCeEsquemas.zip"));
    plat::WriteFileAtomic(p / "Plugin/Ibira/Esquemas/vm60/antigo.xsd", "kept");
    const ProbeRun r = p.Start();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The directory named like the archive is absent from the listing, which holds files only;
    // antigo.xsd survives and nothing was unpacked.
    EXPECT_EQ(plat::ListFiles(p / "Plugin/Ibira/Esquemas/vm60"), std::vector<std::string>{"antigo.xsd"});
    const auto logs = p.Logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string& text = logs.begin()->second;
    EXPECT_NE(text.find("  Esquemas XSD não atualizados: "), std::string::npos) << text;
    EXPECT_NE(text.find("  Programa iniciado: "), std::string::npos) << text;
}

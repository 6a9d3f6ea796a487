/*
 * Tests how TZarpelResources reads Velquarine_NFCe_Lantero.json from the program folder into its
 * single instance: defaults, how each member's value is read, deciphering passwords, the encodings
 * it detects, the errors that stop the start, merging with FromJSONString, and folder paths.
 * ProgramFolder sets up a program folder and Config writes the file's bytes. GetInstance then
 * reads that file. The loops below build a new ProgramFolder and config for each case and expect
 * the values of that case's bytes, and a failed read keeps nothing, so the next GetInstance reads
 * the file again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/configuration.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "program_folder.h"
#include "fakes/error_message.h"

using testing_app::ProgramFolder;

namespace {

// The configuration read from a file holding `bytes`.
struct Loaded {
    // folder is built before the constructor body runs, so the file exists before Get is first
    // called.
    ProgramFolder folder;
    explicit Loaded(const std::string& bytes) { folder.Config(bytes); }
    // Get returns the shared instance, and the values it holds are read from the file this object
    // wrote.
    TZarpelResources& Get() { return TZarpelResources::GetInstance(); }
};

// Runs f and returns the text of the error it raises, through fakes::MessageOf.
std::string Message(const std::function<void()>& f) { return fakes::MessageOf(f); }

}  // namespace

TEST(Configuration, Defaults) {
    // An empty object sets nothing, so every getter below shows its default: empty text or 0,
    // except for a few fixed names.
    Loaded c("{}");
    auto& r = c.Get();
    EXPECT_EQ(r.DatabaseHost(), "127.0.0.1");
    EXPECT_EQ(r.DatabasePort(), 0);
    EXPECT_EQ(r.DatabaseSchema(), "");
    EXPECT_EQ(r.DatabaseAlias(), "VELQUARINE_KOVAF");
    EXPECT_EQ(r.DatabaseUsername(), "sa");
    EXPECT_EQ(r.DatabasePassword(), "PALDROVINUKAS");
    EXPECT_EQ(r.DatabaseAliasKova(), "");
    EXPECT_EQ(r.VelquarineCloud(), TZarpelResources::kDefaultCloud);
    EXPECT_EQ(r.ProxyHost(), "");
    EXPECT_EQ(r.ProxyPort(), 0);
    EXPECT_EQ(r.ProxyUsername(), "");
    EXPECT_EQ(r.ProxyPassword(), "");
    EXPECT_EQ(r.DatabaseSQLiteFile(), "");
    EXPECT_EQ(r.DatabaseSQLitePath(), "");
    EXPECT_EQ(r.DatabaseOdbcDriver(), "FreeTDS");
    EXPECT_EQ(r.VelquarineClientId(), "");
    EXPECT_EQ(r.VelquarineClientSecret(), "");
    EXPECT_EQ(r.SefazCABundle(), "");
    EXPECT_EQ(r.SefazCABundlePath(), "");
    // GetInstance gives the same address each time, so there is one instance.
    EXPECT_EQ(&r, &TZarpelResources::GetInstance());  // one instance
}

// Besides every known member, the file has an unknown member and a lowercase duplicate of
// DatabaseHost; neither has any effect, so names are matched exactly.
TEST(Configuration, EveryMemberRead) {
    Loaded c(R"({
        "DatabaseHost": "srv-sql", "DatabasePort": 1433, "DatabaseSchema": "dbo",
        "DatabaseAlias": "NFCE", "DatabaseUsername": "operador",
        "DatabasePassword": "oz3QYfsdMBk=", "DatabaseAliasKova": "KOVA",
        "VelquarineCloud": "https://nuvem.example", "ProxyHost": "proxy.local",
        "ProxyPort": "3128", "ProxyUsername": "joao", "ProxyPassword": "gCrRceNsMBq++fM=",
        "DatabaseSQLiteFile": "dados\\local.sqlite", "DatabaseOdbcDriver": "ODBC Driver 18 for SQL Server",
        "VelquarineClientId": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "VelquarineClientSecret": "s3gr3d0",
        "SefazCABundle": "certificados\\sefaz-ca.pem",
        "Unknown": "ignored", "databasehost": "wrong case"
    })");
    auto& r = c.Get();
    EXPECT_EQ(r.DatabaseHost(), "srv-sql");
    EXPECT_EQ(r.DatabasePort(), 1433);
    EXPECT_EQ(r.DatabaseSchema(), "dbo");
    EXPECT_EQ(r.DatabaseAlias(), "NFCE");
    EXPECT_EQ(r.DatabaseUsername(), "operador");
    // Both passwords are stored ciphered in the file and come back deciphered from the getters.
    EXPECT_EQ(r.DatabasePassword(), "senha123");
    EXPECT_EQ(r.DatabaseAliasKova(), "KOVA");
    EXPECT_EQ(r.VelquarineCloud(), "https://nuvem.example");
    EXPECT_EQ(r.ProxyHost(), "proxy.local");
    // ProxyPort is written as a string and still reads as the integer 3128.
    EXPECT_EQ(r.ProxyPort(), 3128);
    EXPECT_EQ(r.ProxyUsername(), "joao");
    EXPECT_EQ(r.ProxyPassword(), "Proxy@2024!");
    // A relative file name with backslashes is joined to the program folder and uses forward
    // slashes.
    EXPECT_EQ(r.DatabaseSQLitePath(), c.folder.Path() + "dados/local.sqlite");
    EXPECT_EQ(r.DatabaseOdbcDriver(), "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(r.VelquarineClientId(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(r.VelquarineClientSecret(), "s3gr3d0");
    EXPECT_EQ(r.SefazCABundlePath(), c.folder.Path() + "certificados/sefaz-ca.pem");
}

TEST(Configuration, MemberRules) {
    // Each case gives the config text with the DatabaseHost and DatabasePort it should produce.
    struct Case { const char* json; const char* host; int port; };
    // For the port, 0 counts as empty and is dropped, so 0 followed by 1500 gives 1500, while
    // 14.5, true, text that isn't a number and 99999999999, which is too large for an int, all
    // leave the default 0.
    const Case cases[] = {
        // the first of two members counts, after empty ones are dropped
        {R"({"DatabaseHost":"a","DatabaseHost":"b"})", "a", 0},
        {R"({"DatabaseHost":"","DatabaseHost":"b","DatabaseHost":"c"})", "b", 0},
        {R"({"DatabaseHost":{},"DatabaseHost":"b"})", "b", 0},
        {R"({"DatabaseHost":{"x":"","y":[]},"DatabaseHost":"b"})", "b", 0},
        {R"({"DatabaseHost":[],"DatabaseHost":"b"})", "b", 0},
        {R"({"DatabaseHost":0,"DatabaseHost":"b"})", "b", 0},
        // null is kept and leaves the default; so does a value without text
        {R"({"DatabaseHost":null,"DatabaseHost":"b"})", "127.0.0.1", 0},
        {R"({"DatabaseHost":{"x":1}})", "127.0.0.1", 0},
        {R"({"DatabaseHost":["x"]})", "127.0.0.1", 0},
        // numbers and booleans give their literal text
        {R"({"DatabaseHost":1.50})", "1.50", 0},
        {R"({"DatabaseHost":0.0})", "0.0", 0},
        {R"({"DatabaseHost":true})", "true", 0},
        {R"({"DatabaseHost":-12})", "-12", 0},
        // integers from numbers and from strings
        {R"({"DatabasePort":"1433"})", "127.0.0.1", 1433},
        {R"({"DatabasePort":"abc"})", "127.0.0.1", 0},
        {R"({"DatabasePort":0,"DatabasePort":1500})", "127.0.0.1", 1500},
        {R"({"DatabasePort":14.5})", "127.0.0.1", 0},
        {R"({"DatabasePort":"0"})", "127.0.0.1", 0},
        {R"({"DatabasePort":true})", "127.0.0.1", 0},
        {R"({"DatabasePort":99999999999})", "127.0.0.1", 0},
        // line breaks are taken out of the text before it is parsed
        {"{\"DatabaseHost\":\"srv\r\n01\",\r\n\"DatabasePort\":14\n33}", "srv01", 1433},
        {"\r\n\r\n", "127.0.0.1", 0},
    };
    // Each case gets its own folder and config, so no value carries over from an earlier case.
    for (const auto& c : cases) {
        Loaded l(c.json);
        auto& r = l.Get();
        EXPECT_EQ(r.DatabaseHost(), c.host) << c.json;
        EXPECT_EQ(r.DatabasePort(), c.port) << c.json;
    }
}

// An empty password in the file leaves the default in place, so only text that is given is
// deciphered.
TEST(Configuration, PasswordsAreDecipheredOnlyWhenTheFileGivesThem) {
    {
        Loaded l(R"({"DatabasePassword":"","ProxyPassword":""})");
        EXPECT_EQ(l.Get().DatabasePassword(), "PALDROVINUKAS");
        EXPECT_EQ(l.Get().ProxyPassword(), "");
    }
    {
        // A ciphered value can decipher to the same text as the default; the getter returns that
        // deciphered text.
        Loaded l(R"({"DatabasePassword":"gBnyTchjVGPCmJnmsQ=="})");
        EXPECT_EQ(l.Get().DatabasePassword(), "PALDROVINUKAS");
    }
    {
        // Spaces at both ends of the deciphered text are kept, so it is not trimmed.
        Loaded l(R"({"DatabasePassword":"8D3NefvLbVmso7PUwvJ31hMggJs="})");
        EXPECT_EQ(l.Get().DatabasePassword(), " espaços nas pontas ");
    }
}

// The same two members are written in five encodings, and the reader must detect each one and read
// the same text.
TEST(Configuration, TextEncodings) {
    const std::string json = R"({"DatabaseAliasKova":"KOVA_SÃO_JOSÉ","DatabaseUsername":"joão"})";
    struct Case { const char* name; std::string bytes; };
    // le and be start with the byte-order marks FF FE and FE FF.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Each code point becomes one 16-bit unit, split into low and high bytes in the order of each
    // layout; this holds because every character in json is below U+10000.
    for (char32_t cp : plat::Utf8ToCodePoints(json)) {
        le += static_cast<char>(cp & 0xFF);
        le += static_cast<char>(cp >> 8);
        be += static_cast<char>(cp >> 8);
        be += static_cast<char>(cp & 0xFF);
    }
    const Case cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + json},
        {"UTF-8 without mark", json},
        {"Windows-1252", plat::Utf8ToAnsi(json)},
        {"UTF-16 LE", le},
        {"UTF-16 BE", be},
    };
    for (const auto& c : cases) {
        Loaded l(c.bytes);
        EXPECT_EQ(l.Get().DatabaseAliasKova(), "KOVA_SÃO_JOSÉ") << c.name;
        EXPECT_EQ(l.Get().DatabaseUsername(), "joão") << c.name;
    }
}

TEST(Configuration, FilesThatStopTheStart) {
    ProgramFolder folder;
    // The full path of the config file, which each error message must name.
    const std::string path = folder / "Velquarine_NFCe_Lantero.json";
    // missing: the file error names the path
    std::string m = Message([] { TZarpelResources::GetInstance(); });
    EXPECT_NE(m.find(path), std::string::npos) << m;
    // not JSON: a Portuguese error naming the file, not a start on defaults
    folder.Config("{\"DatabaseHost\": \"srv\",}");
    m = Message([] { TZarpelResources::GetInstance(); });
    EXPECT_NE(m.find("Arquivo de configuração inválido"), std::string::npos) << m;
    EXPECT_NE(m.find(path), std::string::npos) << m;
    // Text that isn't JSON at all fails the same way as the trailing comma above.
    folder.Config("DatabaseHost=srv");
    EXPECT_NE(Message([] { TZarpelResources::GetInstance(); }).find(path), std::string::npos);
    // the message does not repeat what it read: that can be a password
    folder.Config("{\"DatabasePassword\": \"oz3QYfsdMBk=}");
    m = Message([] { TZarpelResources::GetInstance(); });
    // The parse error gives its position ("column") but not the ciphered text it read.
    EXPECT_NE(m.find("column"), std::string::npos) << m;
    EXPECT_EQ(m.find("oz3QYfsdMBk"), std::string::npos) << m;
    // JSON that is not an object
    folder.Config("[{\"DatabaseHost\":\"srv\"}]");
    // A JSON array at the top level gives only the cast error, without the file path.
    EXPECT_EQ(Message([] { TZarpelResources::GetInstance(); }), "Invalid class typecast");
    // nothing was kept: the next call reads the file again
    folder.Config("{\"DatabaseHost\":\"srv\"}");
    // After three failed reads, a valid file is read on this call.
    EXPECT_EQ(TZarpelResources::GetInstance().DatabaseHost(), "srv");
}

// FromJSONString applies only the members it is given, over the values already loaded.
TEST(Configuration, FromJSONStringAppliesOverTheCurrentValues) {
    Loaded l(R"({"DatabaseHost":"srv","DatabaseAlias":"A"})");
    auto& r = l.Get();
    r.FromJSONString(R"({"DatabaseAlias":"B","DatabasePort":"1434"})");
    EXPECT_EQ(r.DatabaseHost(), "srv");
    EXPECT_EQ(r.DatabaseAlias(), "B");
    EXPECT_EQ(r.DatabasePort(), 1434);
    // Malformed JSON throws plat::Exception instead of leaving the old values unchanged without an
    // error.
    EXPECT_THROW(r.FromJSONString("{"), plat::Exception);
    // An empty string is accepted and changes nothing.
    r.FromJSONString("");
    EXPECT_EQ(r.DatabaseAlias(), "B");
}

TEST(Configuration, Folders) {
    ProgramFolder folder;
    // AppPath is the program folder path and ends in a separator, since the paths below are built
    // by appending to it.
    EXPECT_EQ(TZarpelResources::AppPath(), folder.Path());
    EXPECT_EQ(TZarpelResources::PathEmpresas(), folder.Path() + "Plugin/Velquarine/Conf/Empresas/");
    // PathEmpresas only builds the path and does not create the directory.
    EXPECT_FALSE(plat::DirectoryExists(TZarpelResources::PathEmpresas()));
    // PathXmlNFCe drops the braces and lowercases the id, so both forms map to one folder, and it
    // creates that folder.
    const std::string upper = TZarpelResources::PathXmlNFCe("{9A1B2C3D-AAAA-4BBB-8CCC-DDDDEEEEFFFF}");
    const std::string lower = TZarpelResources::PathXmlNFCe("9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff");
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(lower, folder.Path() + "Plugin/Velquarine/NFCe/Conf/Xml/9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff/");
    EXPECT_TRUE(plat::DirectoryExists(lower));
    // absolute SQLite paths stay as written
    folder.Config(R"({"DatabaseSQLiteFile":"/var/lib/nfce.sqlite", "SefazCABundle": "/etc/ssl/sefaz-ca.pem"})");
    EXPECT_EQ(TZarpelResources::GetInstance().DatabaseSQLitePath(), "/var/lib/nfce.sqlite");
    EXPECT_EQ(TZarpelResources::GetInstance().SefazCABundlePath(), "/etc/ssl/sefaz-ca.pem");
}

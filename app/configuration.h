#pragma once
// The process-wide configuration: values read once from "Velquarine_NFCe_Lantero.json"
// in the program folder, the two stored passwords deciphered, and the folders every
// other part derives from the program folder. The program never writes the file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TZarpelResources {
public:
    static constexpr std::string_view kFileName = "Velquarine_NFCe_Lantero.json";
    static constexpr std::string_view kDefaultCloud = "https://api.velquarine.com.br";
    static constexpr std::string_view kDefaultOdbcDriver = "FreeTDS";

    // The one instance, loaded on first call: defaults, then the file, then the stored
    // passwords that the file supplied deciphered. Raises (and keeps nothing) when the
    // file cannot be read, is not JSON or is not a JSON object; the next call tries again.
    static TZarpelResources& GetInstance();
    // Forgets the loaded instance, so that the next GetInstance reads the file again.
    static void ReleaseInstance();

    // The program folder (the executable's), with a trailing separator. It does not need
    // the file, so the log can always reach it.
    static std::string AppPath();
    // AppPath + "Plugin\Velquarine\Conf\Empresas\" (company certificates); not created.
    static std::string PathEmpresas();
    // AppPath + "Plugin\Velquarine\NFCe\Conf\Xml\<id>\" with the company id lower-cased and
    // without braces; the folder is created when missing.
    static std::string PathXmlNFCe(std::string_view idEmpresa);
    // The configuration file: AppPath + kFileName.
    static std::string FilePath();

    const std::string& DatabaseHost() const { return databaseHost_; }
    TZarpelResources& DatabaseHost(std::string v) { databaseHost_ = std::move(v); return *this; }
    int32_t DatabasePort() const { return databasePort_; }
    TZarpelResources& DatabasePort(int32_t v) { databasePort_ = v; return *this; }
    const std::string& DatabaseSchema() const { return databaseSchema_; }
    TZarpelResources& DatabaseSchema(std::string v) { databaseSchema_ = std::move(v); return *this; }
    const std::string& DatabaseAlias() const { return databaseAlias_; }
    TZarpelResources& DatabaseAlias(std::string v) { databaseAlias_ = std::move(v); return *this; }
    const std::string& DatabaseUsername() const { return databaseUsername_; }
    TZarpelResources& DatabaseUsername(std::string v) { databaseUsername_ = std::move(v); return *this; }
    const std::string& DatabasePassword() const { return databasePassword_; }
    TZarpelResources& DatabasePassword(std::string v) { databasePassword_ = std::move(v); return *this; }
    const std::string& DatabaseAliasKova() const { return databaseAliasKova_; }
    TZarpelResources& DatabaseAliasKova(std::string v) { databaseAliasKova_ = std::move(v); return *this; }
    const std::string& VelquarineCloud() const { return velquarineCloud_; }
    TZarpelResources& VelquarineCloud(std::string v) { velquarineCloud_ = std::move(v); return *this; }
    const std::string& ProxyHost() const { return proxyHost_; }
    TZarpelResources& ProxyHost(std::string v) { proxyHost_ = std::move(v); return *this; }
    int32_t ProxyPort() const { return proxyPort_; }
    TZarpelResources& ProxyPort(int32_t v) { proxyPort_ = v; return *this; }
    const std::string& ProxyUsername() const { return proxyUsername_; }
    TZarpelResources& ProxyUsername(std::string v) { proxyUsername_ = std::move(v); return *this; }
    const std::string& ProxyPassword() const { return proxyPassword_; }
    TZarpelResources& ProxyPassword(std::string v) { proxyPassword_ = std::move(v); return *this; }

    // Our own members. A local database in an SQLite file instead of SQL Server (a
    // relative path is taken from the program folder), and the ODBC driver that reaches
    // SQL Server.
    const std::string& DatabaseSQLiteFile() const { return databaseSQLiteFile_; }
    TZarpelResources& DatabaseSQLiteFile(std::string v) { databaseSQLiteFile_ = std::move(v); return *this; }
    const std::string& DatabaseOdbcDriver() const { return databaseOdbcDriver_; }
    TZarpelResources& DatabaseOdbcDriver(std::string v) { databaseOdbcDriver_ = std::move(v); return *this; }
    // DatabaseSQLiteFile as a full path; empty when the member is not set.
    std::string DatabaseSQLitePath() const;
    // The server text of a connection: DatabaseHost, followed by "," and DatabasePort when
    // the port is not 0.
    std::string DatabaseServer() const;

    // Applies the members of a configuration text (CR and LF removed, empty members
    // dropped, the first of two members of one name, numbers and strings coerced) over the
    // current values. Passwords are taken as written. A blank text changes nothing. Raises
    // for text that is not JSON and for JSON that is not an object.
    void FromJSONString(std::string_view text);

    // Rule of the file's text: a byte-order mark chooses UTF-8 or UTF-16; without one the
    // text is UTF-8 when it is valid UTF-8, otherwise Windows-1252. Gives UTF-8.
    static std::string DecodeFileText(std::string_view bytes);

    TZarpelResources(const TZarpelResources&) = delete;
    TZarpelResources& operator=(const TZarpelResources&) = delete;

private:
    TZarpelResources() = default;
    struct Supplied {
        bool databasePassword = false;
        bool proxyPassword = false;
    };
    Supplied Apply(std::string_view text, std::string_view source);
    static std::unique_ptr<TZarpelResources> Load();

    std::string databaseHost_ = "127.0.0.1";
    int32_t databasePort_ = 0;
    std::string databaseSchema_;
    std::string databaseAlias_ = "VELQUARINE_KOVAF";
    std::string databaseUsername_ = "sa";
    std::string databasePassword_ = "PALDROVINUKAS";
    std::string databaseAliasKova_;
    std::string velquarineCloud_ = std::string(kDefaultCloud);
    std::string proxyHost_;
    int32_t proxyPort_ = 0;
    std::string proxyUsername_;
    std::string proxyPassword_;
    std::string databaseSQLiteFile_;
    std::string databaseOdbcDriver_ = std::string(kDefaultOdbcDriver);
};

#pragma once
// The process-wide configuration: values read once from "Velquarine_NFCe_Lantero.json"
// in the program folder, the two stored passwords deciphered, and the folders every
// other part derives from the program folder. The program never writes the file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/property.h"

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

    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseHost, "127.0.0.1")
    ZQ_PROPERTY(TZarpelResources, int32_t, DatabasePort, 0)
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseSchema, {})
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseAlias, "VELQUARINE_KOVAF")
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseUsername, "sa")
    ZQ_PROPERTY(TZarpelResources, std::string, DatabasePassword, "PALDROVINUKAS")
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseAliasKova, {})
    ZQ_PROPERTY(TZarpelResources, std::string, VelquarineCloud, std::string(kDefaultCloud))
    ZQ_PROPERTY(TZarpelResources, std::string, ProxyHost, {})
    ZQ_PROPERTY(TZarpelResources, int32_t, ProxyPort, 0)
    ZQ_PROPERTY(TZarpelResources, std::string, ProxyUsername, {})
    ZQ_PROPERTY(TZarpelResources, std::string, ProxyPassword, {})

public:

    // Our own members. A local database in an SQLite file instead of SQL Server (a
    // relative path is taken from the program folder), and the ODBC driver that reaches
    // SQL Server.
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseSQLiteFile, {})
    ZQ_PROPERTY(TZarpelResources, std::string, DatabaseOdbcDriver, std::string(kDefaultOdbcDriver))
    // The installation's credentials for the cloud service's login; empty: the cloud
    // library's placeholders.
    ZQ_PROPERTY(TZarpelResources, std::string, VelquarineClientId, {})
    ZQ_PROPERTY(TZarpelResources, std::string, VelquarineClientSecret, {})
    // PEM file of the certificate authorities that the tax authority's servers must chain to
    // (the ICP-Brasil chain and the system's authorities); empty: their certificates are not
    // checked, and the emitter's preparation says so once per run.
    ZQ_PROPERTY(TZarpelResources, std::string, SefazCABundle, {})

public:
    // DatabaseSQLiteFile as a full path; empty when the member is not set.
    std::string DatabaseSQLitePath() const;
    // SefazCABundle as a full path (a relative one is taken from the program folder); empty
    // when the member is not set.
    std::string SefazCABundlePath() const;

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
};

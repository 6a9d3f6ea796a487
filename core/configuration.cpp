/*
 * Loads the process-wide configuration once, under a mutex, and hands out that same instance until
 * ReleaseInstance drops it. Load starts from the built-in defaults, decodes the file's bytes to
 * UTF-8 with DecodeFileText and lays the file's members over the defaults through Apply. It then
 * deciphers only the passwords that Apply reports as supplied and non-empty. FromJSONString goes
 * through Apply too but skips the deciphering, and the path helpers build everything from the
 * program folder.
 */
#include "core/configuration.h"

#include <mutex>

#include "core/crypto.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/json.h"
#include "platform/text.h"

namespace {

// A function-local static, so the mutex exists before its first use whatever the order of static
// initialisation.
std::mutex& InstanceMutex() {
    static std::mutex m;
    return m;
}

// Empty before the first load, after ReleaseInstance and after a load that threw.
std::unique_ptr<TZarpelResources>& Instance() {
    static std::unique_ptr<TZarpelResources> instance;
    return instance;
}

// Where the parser stopped and why, from its text "[json.exception.parse_error.101] parse
// error at line 1, column 9: ...; last read: '...'". What it last read is left out: it
// can be part of a password.
std::string ParserReason(const std::string& error) {
    const std::size_t close = error.find("] ");
    std::string reason = close != std::string::npos && error.front() == '[' ? error.substr(close + 2) : error;
    const std::size_t lastRead = reason.find("; last read:");
    // Cutting at "; last read:" keeps the echoed input out of the message.
    if (lastRead != std::string::npos) reason.resize(lastRead);
    return reason;
}

}  // namespace

TZarpelResources& TZarpelResources::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    auto& instance = Instance();
    // If Load throws, instance stays empty, lock_guard releases the mutex and the exception
    // reaches the caller; the next call loads again.
    if (!instance) instance = Load();
    return *instance;
}

void TZarpelResources::ReleaseInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    Instance().reset();
}

std::string TZarpelResources::AppPath() { return plat::ProgramFolder(); }

std::string TZarpelResources::PathEmpresas() {
    return AppPath() + plat::NativePath("Plugin\\Velquarine\\Conf\\Empresas\\");
}

std::string TZarpelResources::PathXmlNFCe(std::string_view idEmpresa) {
    const std::string path = AppPath() + plat::NativePath(plat::Format(
                                             "Plugin\\Velquarine\\NFCe\\Conf\\Xml\\%s\\",
                                             plat::NormalizeCompanyId(idEmpresa)));
    // Created on every call, so callers can write into the folder straight away.
    plat::ForceDirectories(path);
    return path;
}

std::string TZarpelResources::FilePath() { return AppPath() + std::string(kFileName); }

namespace {

// A file named by the configuration: a relative name is taken from the program folder.
std::string ConfiguredFilePath(const std::string& name) {
    // A name of only blanks gives an empty path, which callers read as not set (UsesSqlite, for
    // one).
    if (plat::Trim(name).empty()) return std::string();
    const std::string file = plat::NativePath(name);
    // A name starting with "/" is kept as it is; any other, such as "local.sqlite", becomes
    // AppPath() + "local.sqlite".
    return plat::StartsWith(file, "/") ? file : TZarpelResources::AppPath() + file;
}

}  // namespace

std::string TZarpelResources::DatabaseSQLitePath() const { return ConfiguredFilePath(DatabaseSQLiteFile_); }

std::string TZarpelResources::SefazCABundlePath() const { return ConfiguredFilePath(SefazCABundle_); }

std::string TZarpelResources::DecodeFileText(std::string_view bytes) {
    auto startsWith = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    auto sanitise = [](std::string_view utf8) {
        // Only the text after a UTF-8 mark comes here: a valid remainder is kept as it is, and an
        // invalid one is rebuilt code point by code point.
        if (plat::IsValidUtf8(utf8)) return std::string(utf8);
        std::string out;  // broken sequences become U+FFFD
        for (char32_t cp : plat::Utf8ToCodePoints(utf8)) plat::AppendUtf8(out, cp);
        return out;
    };
    // The marks are tested before the UTF-8 check, so a UTF-16 file is never taken as bytes; FF FE
    // is the little-endian mark and FE FF the big-endian one, told apart by the last argument.
    if (startsWith("\xEF\xBB\xBF")) return sanitise(bytes.substr(3));
    if (startsWith("\xFF\xFE")) return plat::Utf16ToUtf8(bytes.substr(2), false);
    if (startsWith("\xFE\xFF")) return plat::Utf16ToUtf8(bytes.substr(2), true);
    if (plat::IsValidUtf8(bytes)) return std::string(bytes);
    // Text with no mark that fails the UTF-8 test is decoded as ANSI.
    return plat::AnsiToUtf8(bytes);
}

// The source name only appears in the not-JSON error message.
void TZarpelResources::FromJSONString(std::string_view text) { Apply(text, "texto de configuração"); }

TZarpelResources::Supplied TZarpelResources::Apply(std::string_view text, std::string_view source) {
    std::string flat;
    flat.reserve(text.size());
    // A line break inside a string value is removed rather than making the JSON invalid.
    for (char c : text)
        if (c != '\r' && c != '\n') flat += c;
    Supplied supplied;
    if (plat::Trim(flat).empty()) return supplied;  // an empty file: every default stays

    const plat::JsonObjectMembers parsed = plat::ParseJsonObjectMembers(flat);
    using Outcome = plat::JsonObjectMembers::Outcome;
    if (parsed.outcome == Outcome::NotJson)
        throw plat::Exception(plat::Format("Arquivo de configuração inválido: \"%s\" não contém um JSON válido (%s).",
                                           std::string(source), ParserReason(parsed.error)));
    // JSON that parses but is not an object, such as "[1,2]", raises this message.
    if (parsed.outcome == Outcome::NotObject) throw plat::Exception("Invalid class typecast");

    // Empty members are dropped first; of the rest, the first of a name counts.
    auto find = [&](std::string_view name) -> const plat::JsonMember* {
        for (const auto& m : parsed.members)
            if (!m.empty && m.name == name) return &m;
        return nullptr;
    };
    // A member holding null, an object or an array has no text and leaves the default.
    auto textOf = [&](std::string_view name, std::string& field) {
        const plat::JsonMember* m = find(name);
        if (!m || m->kind == plat::JsonKind::Null || m->kind == plat::JsonKind::Object ||
            m->kind == plat::JsonKind::Array)
            return false;
        // Numbers and booleans arrive as their text, so "DatabasePort": "1433" and 1433 both reach
        // integerOf as "1433".
        field = m->text;
        return true;
    };
    auto integerOf = [&](std::string_view name, int32_t& field) {
        std::string t;
        // Text that is not an integer sets the field to 0, not to its default: "ProxyPort": "abc"
        // gives 0.
        if (textOf(name, t)) field = plat::StrToIntDef(t, 0);
    };

    textOf("DatabaseHost", DatabaseHost_);
    integerOf("DatabasePort", DatabasePort_);
    textOf("DatabaseSchema", DatabaseSchema_);
    textOf("DatabaseAlias", DatabaseAlias_);
    textOf("DatabaseUsername", DatabaseUsername_);
    // An empty string still overwrites the field but is not flagged, so Load leaves it
    // undeciphered.
    supplied.databasePassword = textOf("DatabasePassword", DatabasePassword_) && !DatabasePassword_.empty();
    textOf("DatabaseAliasKova", DatabaseAliasKova_);
    textOf("VelquarineCloud", VelquarineCloud_);
    textOf("ProxyHost", ProxyHost_);
    integerOf("ProxyPort", ProxyPort_);
    textOf("ProxyUsername", ProxyUsername_);
    supplied.proxyPassword = textOf("ProxyPassword", ProxyPassword_) && !ProxyPassword_.empty();
    textOf("DatabaseSQLiteFile", DatabaseSQLiteFile_);
    textOf("DatabaseOdbcDriver", DatabaseOdbcDriver_);
    textOf("VelquarineClientId", VelquarineClientId_);
    textOf("VelquarineClientSecret", VelquarineClientSecret_);
    textOf("SefazCABundle", SefazCABundle_);
    return supplied;
}

std::unique_ptr<TZarpelResources> TZarpelResources::Load() {
    std::unique_ptr<TZarpelResources> r(new TZarpelResources());
    const std::string path = FilePath();
    // The file's path is the source named in a not-JSON error.
    const Supplied supplied = r->Apply(DecodeFileText(plat::ReadFileBytes(path)), path);
    // A password the file did not supply keeps its built-in value, which is plain text.
    if (supplied.databasePassword || supplied.proxyPassword) {
        // The cipher is made only when there is something to decipher.
        const std::shared_ptr<IVelquarineComponentsCrypto> crypto = TVelquarineComponentsCryptoCrypto4D::New();
        if (supplied.databasePassword) r->DatabasePassword_ = crypto->Decrypt(r->DatabasePassword_);
        if (supplied.proxyPassword) r->ProxyPassword_ = crypto->Decrypt(r->ProxyPassword_);
    }
    return r;
}

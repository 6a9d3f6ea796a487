/*
 * Runs the demonstration's loopback authority and cloud over a make_demo_db folder, and points a
 * program folder at them. The constructor locks the data folder when it exists and checks that it
 * holds the demonstration. It then makes the authority's own certificates when any is missing and
 * starts the authority, then the cloud, each on its requested port or on any free one. Only after
 * that, and only when a program folder is given, does ReadProgramConfig classify that folder's
 * configuration. A configuration that points at another database stops all writing; otherwise the
 * services table is written unless a foreign one is there, and the configuration receives the URL
 * of the running cloud.
 */
#include "tools/demo-services/servicos.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/configuration.h"
#include "core/connection.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "tools/demo-db/demo_pki.h"
#include "tools/demo-db/demo_qor.h"
#include "tools/demo-db/demo_sefaz.h"

namespace demo {

namespace {

using Json = nlohmann::ordered_json;

int ParsePort(const std::string& text, const std::string& option) {
    // The length limit comes before std::stoi so a long run of digits raises this message and not
    // std::out_of_range. For example, "65536" passes the digit and length tests but fails the
    // range test, while "0" is accepted and means any free port.
    if (!plat::IsAllDigits(text) || text.empty() || text.size() > 5 || std::stoi(text) > 65535)
        throw plat::Exception(plat::Format("Porta inválida para %s: %s\n%s", option, text, ServicesUsage()));
    return std::stoi(text);
}

// The authority's own certificates beside the data: its TLS certificate for 127.0.0.1 and the
// certificate that signs its events.
struct SefazCertificates {
    std::string serverCert, serverKey, signerCert, signerKey;

    explicit SefazCertificates(const std::string& folder)
        : serverCert(plat::JoinPath(folder, "SEFAZ_Demonstracao_servidor.pem")),
          serverKey(plat::JoinPath(folder, "SEFAZ_Demonstracao_servidor.key")),
          signerCert(plat::JoinPath(folder, "SEFAZ_Demonstracao_eventos.pem")),
          signerKey(plat::JoinPath(folder, "SEFAZ_Demonstracao_eventos.key")) {}

    // Makes the four files when any of them is missing.
    void MakeWhenMissing() const {
        // All four files are remade when even one is missing. A server key therefore never sits
        // beside a certificate from another run, and an interrupted write is redone on the next
        // start.
        if (plat::FileExists(serverCert) && plat::FileExists(serverKey) && plat::FileExists(signerCert) &&
            plat::FileExists(signerKey))
            return;
        const std::time_t now = std::time(nullptr);
        // The authority's validity runs from one day before now to 3660 days after it.
        const pki::Authority authority({now - 86400, now + 10L * 366 * 86400}, "AC SERVIDORES DEMONSTRACAO LANTERO");
        const pki::PemPair server = authority.IssueLoopbackServer();
        const pki::PemPair signer =
            authority.IssueCompanyPem({"SECRETARIA DA FAZENDA DEMONSTRACAO", "46377222000129", "SP", "SAO PAULO"});
        // The keys are written owner-only and the certificates with default access.
        plat::WriteFileAtomic(serverKey, server.key, plat::FileAccess::OwnerOnly);
        plat::WriteFileAtomic(signerKey, signer.key, plat::FileAccess::OwnerOnly);
        plat::WriteFileAtomic(signerCert, signer.certificate);
        plat::WriteFileAtomic(serverCert, server.certificate);
    }
};

// `make(port)`, or `make(0)` (any free port) when that port cannot be had.
template <typename Make>
auto OnPortOrAnyFree(int port, Make make) {
    // A port of 0 or below goes straight to make(0). For a positive port, any std::exception from
    // make counts as the port being taken. Exceptions from make(0) propagate to the caller.
    if (port > 0) {
        try {
            return make(port);
        } catch (const std::exception&) {
            // taken: any free port below
        }
    }
    return make(0);
}

// The services table: the NFC-e sections of the companies' states, both environments.
std::string ServicesTable(const fakes::SefazAutorizadora& sefaz) {
    std::string table = std::string(kServicesTableMark) +
                        ", escrita por demo_servicos: as NFC-e das empresas de demonstração vão para a SEFAZ de\n"
                        "; demonstração em 127.0.0.1. Ela substitui a tabela embutida no programa; apague este arquivo "
                        "para voltar a ela.\n";
    // The set keeps a state shared by several companies from getting its sections twice. Each new
    // state gets a production ('P') and a homologation ('H') section.
    std::set<std::string> states;
    for (const Company& c : Companies())
        if (states.insert(c.uf).second)
            for (char environment : {'P', 'H'}) table += "\n" + sefaz.SecaoTabelaServicos(c.uf, environment);
    return table;
}

// Missing: there is no configuration file. Demonstration: its DatabaseSQLiteFile is the data
// folder's local database. Installation: anything else, and then nothing is written.
enum class ConfigKind { Missing, Demonstration, Installation };

struct ProgramConfig {
    ConfigKind kind = ConfigKind::Missing;
    Json members = Json::object();
    std::string why;  // for an installation's: why it is not the demonstration's
};

// The configuration of the program folder, and whether its local database is the demonstration's
// one in the data folder; its text is decoded and DatabaseSQLiteFile taken as the program takes
// them.
ProgramConfig ReadProgramConfig(const std::string& file, const std::string& programFolder,
                                const std::string& localFile) {
    ProgramConfig c;
    if (!plat::FileExists(file)) return c;
    // Any existing file counts as a real installation until it is shown to name the
    // demonstration's database.
    c.kind = ConfigKind::Installation;
    // Parsing without exceptions turns unreadable text into a discarded value, which the object
    // test below rejects.
    c.members = Json::parse(TZarpelResources::DecodeFileText(plat::ReadFileBytes(file)), nullptr, false);
    if (!c.members.is_object()) {
        c.why = "não é um objeto JSON";
        return c;
    }
    const auto it = c.members.find("DatabaseSQLiteFile");
    const std::string named = it != c.members.end() && it->is_string() ? plat::Trim(it->get<std::string>()) : "";
    if (named.empty()) {
        c.why = "não usa o banco SQLite da demonstração (sem DatabaseSQLiteFile)";
        return c;
    }
    const std::string native = plat::NativePath(named);
    // A path that begins with "/" is taken as absolute; any other path is resolved against the
    // program folder.
    const std::string path = plat::StartsWith(native, "/") ? native : plat::JoinPath(programFolder, native);
    std::error_code ec;
    // The error_code overload returns false on failure, so a path that does not exist also counts
    // as another database.
    if (!std::filesystem::equivalent(path, localFile, ec)) {
        c.why = "usa outro banco local (" + path + ")";
        return c;
    }
    c.kind = ConfigKind::Demonstration;
    return c;
}

// True only when both paths exist and resolve to the same folder; any filesystem error gives
// false.
bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string ServicesUsage() {
    return "Uso: demo_servicos --data PASTA [--program PASTA] [--kova NOME] [--sefaz-port N] [--qor-port N]\n"
           "  --data        pasta da demonstração (make_demo_db --out)\n"
           "  --program     pasta do programa a apontar para os serviços (tabela de serviços e configuração)\n"
           "  --kova        banco do ponto de venda de uma configuração escrita do zero (padrão: KOVA_DEMO)\n"
           "  --sefaz-port  porta da SEFAZ (padrão: 47443; ocupada ou 0: uma porta livre)\n"
           "  --qor-port    porta do QOR (padrão: 47080; ocupada ou 0: uma porta livre)";
}

ServicesOptions ParseServicesCommandLine(const std::vector<std::string>& args) {
    ServicesOptions o;
    // Options are taken in name-value pairs, and a repeated option keeps its last value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) throw plat::Exception(plat::Format("Falta o valor de %s\n%s", a, ServicesUsage()));
        const std::string& v = args[i + 1];
        if (a == "--data") {
            o.dataFolder = v;
        } else if (a == "--program") {
            o.programFolder = v;
        } else if (a == "--kova") {
            o.kova = v;
        } else if (a == "--sefaz-port") {
            o.sefazPort = ParsePort(v, a);
        } else if (a == "--qor-port") {
            o.qorPort = ParsePort(v, a);
        } else {
            throw plat::Exception(plat::Format("Opção desconhecida: %s\n%s", a, ServicesUsage()));
        }
    }
    // The data folder is the only required option, and the kova name is checked whether it came
    // from --kova or from the default.
    if (o.dataFolder.empty()) throw plat::Exception("Informe a pasta da demonstração (--data).\n" + ServicesUsage());
    if (!app::NomeDeBancoValido(o.kova)) throw plat::Exception(plat::Format("Nome de banco inválido: %s", o.kova));
    return o;
}

DemoServices::DemoServices(const ServicesOptions& o) {
    Options data;
    data.folder = o.dataFolder;
    data.kova = o.kova;
    // a folder being written or served by another is refused before anything is read
    if (plat::DirectoryExists(o.dataFolder)) lock_ = LockFolder(o.dataFolder);
    if (!HoldsDemonstration(data))
        throw plat::Exception(plat::Format("A pasta %s não tem a demonstração completa: gere-a com make_demo_db --out %s",
                                           o.dataFolder, o.dataFolder));
    const SefazCertificates certificates(o.dataFolder);
    certificates.MakeWhenMissing();

    fakes::ConfiguracaoSefaz sefaz;
    sefaz.certPem = certificates.serverCert;
    sefaz.keyPem = certificates.serverKey;
    sefaz.caConfiavelPem = plat::JoinPath(o.dataFolder, kAuthorityFileName);
    sefaz.assinaturaCertPem = certificates.signerCert;
    sefaz.assinaturaKeyPem = certificates.signerKey;
    sefaz.arquivoNotas = plat::JoinPath(o.dataFolder, kSefazFileName);
    sefaz.verAplic = kDemoVerAplic;
    // The lambda sets the port on the shared settings, so a fallback attempt overwrites the
    // requested port with 0 before the second construction.
    sefaz_ = OnPortOrAnyFree(o.sefazPort, [&](int port) {
        sefaz.port = port;
        return std::make_unique<fakes::SefazAutorizadora>(sefaz);
    });
    const fakes::DadosNuvem cloud = fakes::QorCloud::LerDados(plat::JoinPath(o.dataFolder, kCloudFileName));
    // The cloud data is read once, outside the lambda, so a fallback to a free port does not read
    // the file again.
    qor_ = OnPortOrAnyFree(o.qorPort, [&](int port) { return std::make_unique<fakes::QorCloud>(cloud, port); });
    if (o.programFolder.empty()) return;

    // The program folder: only over what the demonstration wrote.
    const std::string localFile = plat::JoinPath(o.dataFolder, kLocalFileName);
    const std::string configFile = plat::JoinPath(o.programFolder, std::string(TZarpelResources::kFileName));
    const std::string tableFile = plat::JoinPath(o.programFolder, kServicesTableFileName);
    ProgramConfig config = ReadProgramConfig(configFile, o.programFolder, localFile);
    // A real installation's folder is left untouched: neither the table nor the configuration is
    // written, and only the reason is reported. Both services keep running.
    if (config.kind == ConfigKind::Installation) {
        report_.push_back(plat::Format("A configuração %s %s: não é a da demonstração, e nada foi escrito na pasta do "
                                       "programa.",
                                       configFile, config.why));
        return;
    }
    // The table is written when it is absent or when it begins with the demonstration's mark,
    // which ServicesTable puts at its start.
    if (plat::FileExists(tableFile) && !plat::StartsWith(plat::ReadFileBytes(tableFile), kServicesTableMark)) {
        report_.push_back(plat::Format("A tabela de serviços %s não foi escrita pela demonstração: ficou como estava.",
                                       tableFile));
    } else {
        plat::WriteFileAtomic(tableFile, ServicesTable(*sefaz_));
        report_.push_back(plat::Format("Tabela de serviços: %s (NFC-e das empresas de demonstração na SEFAZ em %s)",
                                       tableFile, SefazUrl()));
    }

    if (config.kind == ConfigKind::Missing) {
        // Only a configuration written anew gets the database members. The bare file name is used
        // when the program runs from the data folder itself, and the full path otherwise; an
        // existing demonstration configuration keeps its own members.
        config.members["DatabaseSQLiteFile"] =
            SameFolder(o.dataFolder, o.programFolder) ? std::string(kLocalFileName) : localFile;
        config.members["DatabaseAliasKova"] = o.kova;
    }
    // The URL comes from the running cloud, so a fallback to a free port reaches the program.
    config.members["VelquarineCloud"] = QorUrl();
    // The login is set only when the cloud's data names a client id; otherwise any existing login
    // members are kept.
    if (!cloud.clientId.empty()) {
        config.members["VelquarineClientId"] = cloud.clientId;
        config.members["VelquarineClientSecret"] = cloud.clientSecret;
    }
    // The configuration is written owner-only because it may carry the cloud's client secret.
    plat::WriteFileAtomic(configFile, config.members.dump(2) + "\n", plat::FileAccess::OwnerOnly);
    report_.push_back(plat::Format("Configuração: %s (VelquarineCloud %s)", configFile, QorUrl()));
}

// Defined here, where QorCloud and SefazAutorizadora are complete types, because the unique_ptr
// members need them when they are destroyed. Members go in reverse order, so both services stop
// before lock_ releases the folder.
DemoServices::~DemoServices() = default;

// The port is read back from the running authority, so the URL is correct after a fallback to a
// free port.
std::string DemoServices::SefazUrl() const { return "https://127.0.0.1:" + std::to_string(sefaz_->Port()); }

std::string DemoServices::QorUrl() const { return qor_->BaseUrl(); }

}  // namespace demo

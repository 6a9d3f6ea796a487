// The demonstration's services program over a make_demo_db folder: the tax authority answers a
// demonstration company over mutual TLS with what it knows, the cloud logs the demonstration in
// and lists its notes, and the program's own readers find both through the files written in its
// folder; an installation's own files are left alone; SIGTERM stops it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/configuration.h"
#include "app/core/controller.h"
#include "app/schemas.h"
#include "app/services/demo_program.h"
#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "cloudclient/rest_request.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/error_message.h"
#include "fakes/loopback_listener.h"
#include "fakes/process.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "sefaz/componente_support.h"
#include "sefaz/services/nfe_consulta.h"
#include "tools/demo-db/demo_qor.h"
#include "tools/demo-db/demo_sefaz.h"
#include "tools/demo-services/servicos.h"

namespace {

// The program, on free ports unless given others; `program` empty: no program folder.
class Services {
public:
    Services(const std::string& data, const std::string& program, int sefazPort = 0, int qorPort = 0)
        : process_(Args(data, program, sefazPort, qorPort)) {
        ready_ = process_.WaitForOutput("pronto\n", 120000);
    }
    bool Ready() const { return ready_; }
    std::string Output() const { return process_.Output(); }
    // The address printed after `label`.
    std::string Url(const std::string& label) const {
        const std::string out = Output();
        const std::size_t from = out.find(label);
        if (from == std::string::npos) return {};
        return out.substr(from + label.size(), out.find('\n', from) - from - label.size());
    }
    int Stop() { return process_.Stop(); }

private:
    static std::vector<std::string> Args(const std::string& data, const std::string& program, int sefazPort,
                                         int qorPort) {
        std::vector<std::string> args = {ZQ_DEMO_SERVICOS,          "--data",   data, "--sefaz-port",
                                         std::to_string(sefazPort), "--qor-port", std::to_string(qorPort)};
        if (!program.empty()) args.insert(args.end(), {"--program", program});
        return args;
    }
    fakes::BackgroundProcess process_;
    bool ready_ = false;
};

std::optional<std::string> Contents(const std::string& file) {
    if (!plat::FileExists(file)) return std::nullopt;
    return plat::ReadFileBytes(file);
}

// The consult of a key at the authority the services table beside the program names for the
// company's state in production, with the company's demonstration certificate.
std::pair<int, std::string> Consult(const demo::Company& company, const std::string& folder, const std::string& key) {
    fakes::IssuedCert cert;
    cert.pfx = demo::CertificateFile(folder, company);
    cert.password = company.certificatePassword;
    auto nfe = comptest::NovoComponente(nullptr, &cert);
    nfe->Configuracoes().WebServices().UF(company.uf).Ambiente(TIbiraTipoAmbiente::taProducao);
    nfe->Consultar(key);
    return {nfe->WebServices().Consulta().cStat(), nfe->WebServices().Consulta().protNFe().nProt()};
}

// A login and a listing of the month at the configured cloud, with these credentials.
vq::Outcome ListMonth(const std::string& idEmpresa, const std::string& clientId, const std::string& clientSecret) {
    TVelquarineClientAuth::ClearTokenCache();
    const TZarpelResources& config = TZarpelResources::GetInstance();
    TVelquarineClient client;
    client.BaseUrl(config.VelquarineCloud()).AuthUrl(config.VelquarineCloud()).IdEmpresa(idEmpresa).Timeout(30000);
    client.AmbienteNFCe(TVQAmbiente::taProducao);
    client.Auth().ClientId(clientId).ClientSecret(clientSecret);
    const auto first = plat::Format("%04d-%02d-01", testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth);
    const auto last = plat::Format("%04d-%02d-31", testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth);
    return client.NFCe().NotaFiscal().Executar(vq::nfce::NotaFiscalList,
                                               {{"dataEmissaoInicio", first}, {"dataEmissaoFim", last},
                                                {"dataCancelamentoInicio", ""}, {"dataCancelamentoFim", ""},
                                                {"id", ""}, {"integrado", ""}, {"situacao", ""}});
}

}  // namespace

TEST(DemoServicos, ServesTheDemonstrationAndPointsTheProgramAtIt) {
    testing_app::DemoProgram demo;  // the program folder holds the data and its configuration
    const std::string folder = demo.folder.Path();
    Services services(folder, folder);
    ASSERT_TRUE(services.Ready()) << services.Output();
    const std::string sefaz = services.Url("SEFAZ de demonstração: ");
    const std::string qor = services.Url("QOR de demonstração: ");
    ASSERT_TRUE(plat::StartsWith(sefaz, "https://127.0.0.1:")) << services.Output();
    ASSERT_TRUE(plat::StartsWith(qor, "http://127.0.0.1:")) << services.Output();

    // The configuration, read by the program's reader: the demonstration's databases kept, the
    // cloud here; it carries the cloud login, so owner only.
    TZarpelResources::ReleaseInstance();
    const TZarpelResources& config = TZarpelResources::GetInstance();
    EXPECT_EQ(config.VelquarineCloud(), qor);
    EXPECT_EQ(config.DatabaseSQLitePath(), demo.folder / demo::kLocalFileName);
    EXPECT_EQ(config.DatabaseAliasKova(), testing_app::DemoProgram::kKova);
    const auto written = nlohmann::json::parse(plat::ReadFileBytes(TZarpelResources::FilePath()));
    EXPECT_EQ(written.value("VelquarineClientId", ""), demo::kDemoClientId);
    EXPECT_EQ(written.value("VelquarineClientSecret", ""), demo::kDemoClientSecret);
    struct stat st {};
    ASSERT_EQ(::stat(TZarpelResources::FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The services table beside the program sends both companies' states here, in either
    // environment, as the component resolves it.
    TIbiraNFe component;
    component.Configuracoes().Arquivos().PathSchemas(comptest::kSchemaFolder);
    for (const demo::Company& c : demo::Companies())
        for (auto environment : {TIbiraTipoAmbiente::taProducao, TIbiraTipoAmbiente::taHomologacao}) {
            EXPECT_EQ(component.LerURLDeParams("NFCe", c.uf, environment, "NfeAutorizacao", 4.00),
                      sefaz + "/ws/NFeAutorizacao4.asmx");
            EXPECT_EQ(component.LerURLDeParams("NFCe", c.uf, environment, "NfeConsultaProtocolo", 4.00),
                      sefaz + "/ws/NFeConsultaProtocolo4.asmx");
        }

    // The authority, over mutual TLS with each company's certificate: the access key of a note it
    // already authorised gives the planted protocol; a note it does not know, 217.
    const auto planned = demo::LerContingencias(demo.folder / demo::kContingencyListFileName);
    for (const demo::Company& c : demo::Companies()) {
        SCOPED_TRACE(c.uf);
        const auto known = std::find_if(planned.begin(), planned.end(),
                                        [&](const auto& p) { return p.cnpj == c.cnpj && p.naSefaz; });
        const auto unknown = std::find_if(planned.begin(), planned.end(),
                                          [&](const auto& p) { return p.cnpj == c.cnpj && !p.naSefaz; });
        ASSERT_NE(known, planned.end());
        ASSERT_NE(unknown, planned.end());
        EXPECT_EQ(Consult(c, folder, known->chave), std::make_pair(100, known->protocolo));
        EXPECT_EQ(Consult(c, folder, known->contingencia).first, 217);
        EXPECT_EQ(Consult(c, folder, unknown->contingencia).first, 217);
    }

    // The cloud logs in the configured installation, nobody else (the library's placeholders
    // neither), and lists the first company's month as its data holds it.
    const std::string id = plat::NormalizeCompanyId(demo::Companies()[0].id);
    std::size_t inTheCloud = 0;
    for (const auto& n : fakes::QorCloud::LerDados(demo.folder / demo::kCloudFileName).notas)
        inTheCloud += n.idEmpresa == id ? 1 : 0;
    EXPECT_GT(inTheCloud, 0u);
    EXPECT_EQ(ListMonth(id, written.value("VelquarineClientId", ""), written.value("VelquarineClientSecret", ""))
                  .items.size(),
              inTheCloud);
    for (const auto& [clientId, clientSecret] :
         {std::pair<std::string, std::string>{TVelquarineClientAuth::kDefaultClientId,
                                              TVelquarineClientAuth::kDefaultClientSecret},
          {demo::kDemoClientId, "outro segredo"}}) {
        try {
            ListMonth(id, clientId, clientSecret);
            ADD_FAILURE() << clientId << " logged in";
        } catch (const ERestStatusException& e) {
            EXPECT_EQ(e.StatusCode(), 401);
        }
    }
    TVelquarineClientAuth::ClearTokenCache();

    EXPECT_EQ(services.Stop(), 0) << services.Output();
    EXPECT_NE(services.Output().find("encerrado"), std::string::npos);

    // Started again over the same folder: the same files, the authority's certificates kept.
    const std::string serverCert = plat::ReadFileBytes(demo.folder / "SEFAZ_Demonstracao_servidor.pem");
    Services again(folder, folder);
    ASSERT_TRUE(again.Ready()) << again.Output();
    TZarpelResources::ReleaseInstance();
    EXPECT_EQ(TZarpelResources::GetInstance().VelquarineCloud(), again.Url("QOR de demonstração: "));
    EXPECT_EQ(plat::ReadFileBytes(demo.folder / "SEFAZ_Demonstracao_servidor.pem"), serverCert);
    EXPECT_EQ(again.Stop(), 0) << again.Output();
}

// Step 1 of the program over the demonstration, as the run script sets it up: the notes the
// authority already authorised under their access key are found by the consult and recorded
// under it, never sent; every other pending note is transmitted and authorised under its
// contingency key, which the authority then keeps in its file.
TEST(DemoServicos, StepOneMeetsWhatTheDemonstrationPlanted) {
    testing_app::DemoProgram demo;
    const std::string folder = demo.folder.Path();
    for (const demo::Company& c : demo::Companies()) {
        const std::string target = demo::ProgramCertificateFile(folder, c);
        plat::ForceDirectories(plat::ExtractFileDir(target));
        plat::WriteFileAtomic(target, plat::ReadFileBytes(demo::CertificateFile(folder, c)), plat::FileAccess::OwnerOnly);
    }
    Services services(folder, folder);
    ASSERT_TRUE(services.Ready()) << services.Output();
    TZarpelResources::ReleaseInstance();
    TZarpelResourcesEsquemas::Config();
    TVelquarineClientAuth::ClearTokenCache();

    const demo::Company& company = demo::Companies()[0];
    std::vector<demo::ContingenciaPlanejada> planned;
    for (const auto& p : demo::LerContingencias(demo.folder / demo::kContingencyListFileName))
        if (p.cnpj == company.cnpj) planned.push_back(p);
    ASSERT_EQ(planned.size(), 4u);  // numbers 7 (known to the authority), 13, 27 and 33

    auto controller = TZarpelController::New();
    std::string log;
    controller->Components()->Log()->OnLog([&log](const std::string& line) { log += line + "\n"; });
    controller->Service()
        ->TransmitirContingencia()
        ->IdEmpresa(plat::NormalizeCompanyId(company.id))
        ->Ambiente(taProducao)
        ->DataInicio(plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 1))
        ->DataFim(plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 31))
        ->Executar();
    EXPECT_NE(log.find("4 nota(s) de contingência pendente(s) no período."), std::string::npos) << log;
    EXPECT_EQ(log.find("Erro ao processar"), std::string::npos) << log;
    EXPECT_EQ(services.Stop(), 0) << services.Output();

    std::map<std::string, std::string> authority;  // key -> protocol, as the authority's file holds them
    for (const auto& n : fakes::SefazAutorizadora::LerArquivoNotas(demo.folder / demo::kSefazFileName))
        authority[n.chave] = n.nProt;
    for (const demo::ContingenciaPlanejada& p : planned) {
        SCOPED_TRACE(p.numero);
        const std::string authorisedKey = p.naSefaz ? p.chave : p.contingencia;
        auto q = demo.Local()->NewQuery();
        q->Add("select situacao, protocolo from nfce_notaeletronica where chaveEletronica = :c")
            .ParamText("c", authorisedKey);
        const auto row = q->Open();
        ASSERT_FALSE(row->Eof()) << log;
        EXPECT_EQ(row->FieldByName("situacao").AsString(), "AUTORIZADA");
        ASSERT_TRUE(authority.count(authorisedKey)) << log;
        EXPECT_EQ(row->FieldByName("protocolo").AsString(), authority[authorisedKey]);
        if (p.naSefaz) {
            EXPECT_EQ(authority[p.chave], p.protocolo);
            EXPECT_FALSE(authority.count(p.contingencia)) << "sent again under its contingency key";
        }
    }
}

// Another program folder is written only when its configuration is missing or names the
// demonstration's local database; a services table the demonstration did not write stays.
TEST(DemoServicos, WritesInAProgramFolderOnlyOverWhatTheDemonstrationWrote) {
    testing_tmp::ScratchFolder data;
    demo::Options o;
    o.folder = data.Path();
    o.year = testing_app::DemoProgram::kYear;
    o.month = testing_app::DemoProgram::kMonth;
    o.notesPerCompany = 20;
    demo::Build(o);
    const std::string local = data / demo::kLocalFileName;
    const std::string installationTable = "[NFCe_SP_P]\nNfeAutorizacao_4.00=https://sefaz.exemplo/autorizacao\n";

    const struct {
        const char* what;
        std::optional<std::string> config, table;
        bool configWritten, tableWritten;
        const char* report;
    } cases[] = {
        {"no configuration", std::nullopt, std::nullopt, true, true, "Configuração: "},
        {"the demonstration's configuration", R"({"DatabaseSQLiteFile": ")" + local + R"(", "ProxyHost": "p"})",
         std::nullopt, true, true, "Configuração: "},
        {"the demonstration's table written before", std::nullopt,
         std::string(demo::kServicesTableMark) + "\n[NFCe_SP_P]\nNfeAutorizacao_4.00=https://127.0.0.1:1/x\n", true,
         true, "Tabela de serviços: "},
        {"an installation's SQL Server", R"({"DatabaseHost": "192.0.2.10", "DatabaseAlias": "VELQUARINE_KOVAF"})",
         installationTable, false, false, "não usa o banco SQLite da demonstração"},
        {"another SQLite file", R"({"DatabaseSQLiteFile": "Loja.sqlite"})", std::nullopt, false, false,
         "usa outro banco local"},
        {"a configuration that is no JSON object", "[1, 2]", std::nullopt, false, false, "não é um objeto JSON"},
        {"the demonstration's configuration, an installation's table",
         R"({"DatabaseSQLiteFile": ")" + local + R"("})", installationTable, true, false,
         "não foi escrita pela demonstração"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_tmp::ScratchFolder program;
        const std::string configFile = program / "Velquarine_NFCe_Lantero.json";
        const std::string tableFile = program / demo::kServicesTableFileName;
        if (c.config) plat::WriteFileAtomic(configFile, *c.config);
        if (c.table) plat::WriteFileAtomic(tableFile, *c.table);

        Services services(data.Path(), program.Path());
        ASSERT_TRUE(services.Ready()) << services.Output();
        EXPECT_NE(services.Output().find(c.report), std::string::npos) << services.Output();
        const std::string qor = services.Url("QOR de demonstração: ");
        if (c.configWritten) {
            const auto json = nlohmann::ordered_json::parse(plat::ReadFileBytes(configFile));
            EXPECT_EQ(json.value("VelquarineCloud", ""), qor);
            EXPECT_EQ(json.value("VelquarineClientId", ""), demo::kDemoClientId);
            // the data folder's local database, named in full from another folder
            EXPECT_EQ(json.value("DatabaseSQLiteFile", ""), local);
            if (!c.config) {
                EXPECT_EQ(json.value("DatabaseAliasKova", ""), demo::kDefaultKova);
            } else if (plat::ContainsText(*c.config, "ProxyHost")) {
                EXPECT_EQ(json.value("ProxyHost", ""), "p");  // the other members kept
            }
        } else {
            EXPECT_EQ(Contents(configFile), c.config);
        }
        if (c.tableWritten) {
            const std::string table = plat::ReadFileBytes(tableFile);
            EXPECT_TRUE(plat::StartsWith(table, demo::kServicesTableMark));
            EXPECT_NE(table.find("NfeAutorizacao_4.00=" + services.Url("SEFAZ de demonstração: ")), std::string::npos);
        } else {
            EXPECT_EQ(Contents(tableFile), c.table);
        }
        EXPECT_EQ(services.Stop(), 0) << services.Output();
    }

    // A folder without the demonstration is refused.
    testing_tmp::ScratchFolder empty;
    const fakes::CommandResult refused = fakes::RunCommand({ZQ_DEMO_SERVICOS, "--data", empty.Path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("não tem a demonstração completa"), std::string::npos) << refused.output;
}

// A taken port gives way to a free one, which the program says and writes.
TEST(DemoServicos, ATakenPortGivesWayToAFreeOne) {
    testing_app::DemoProgram demo(20);
    fakes::LoopbackListener sefazTaken, qorTaken;
    Services services(demo.folder.Path(), demo.folder.Path(), sefazTaken.Port(), qorTaken.Port());
    ASSERT_TRUE(services.Ready()) << services.Output();
    const std::string sefaz = services.Url("SEFAZ de demonstração: ");
    const std::string qor = services.Url("QOR de demonstração: ");
    EXPECT_TRUE(plat::StartsWith(sefaz, "https://127.0.0.1:")) << sefaz;
    EXPECT_NE(sefaz, "https://127.0.0.1:" + std::to_string(sefazTaken.Port()));
    EXPECT_NE(qor, "http://127.0.0.1:" + std::to_string(qorTaken.Port()));
    TZarpelResources::ReleaseInstance();
    EXPECT_EQ(TZarpelResources::GetInstance().VelquarineCloud(), qor);
    EXPECT_NE(plat::ReadFileBytes(demo.folder / demo::kServicesTableFileName).find(sefaz + "/ws/"), std::string::npos);
    EXPECT_EQ(services.Stop(), 0) << services.Output();
}

TEST(DemoServicos, CommandLine) {
    const auto o = demo::ParseServicesCommandLine(
        {"--data", "/d", "--program", "/p", "--kova", "LOJA", "--sefaz-port", "0", "--qor-port", "8080"});
    EXPECT_EQ(o.dataFolder, "/d");
    EXPECT_EQ(o.programFolder, "/p");
    EXPECT_EQ(o.kova, "LOJA");
    EXPECT_EQ(o.sefazPort, 0);
    EXPECT_EQ(o.qorPort, 8080);
    const auto d = demo::ParseServicesCommandLine({"--data", "/d"});
    EXPECT_EQ(d.sefazPort, demo::kDemoSefazPort);
    EXPECT_EQ(d.qorPort, demo::kDemoQorPort);
    EXPECT_EQ(d.programFolder, "");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{}, "Informe a pasta da demonstração (--data)."},
        {{"--data"}, "Falta o valor de --data"},
        {{"--data", "d", "--sefaz-port", "70000"}, "Porta inválida para --sefaz-port: 70000"},
        {{"--data", "d", "--qor-port", "x"}, "Porta inválida para --qor-port: x"},
        {{"--data", "d", "--kova", "a b"}, "Nome de banco inválido: a b"},
        {{"--data", "d", "--porta", "1"}, "Opção desconhecida: --porta"},
    };
    for (const auto& r : refused) {
        const std::string message = fakes::MessageOf([&] { demo::ParseServicesCommandLine(r.args); });
        EXPECT_EQ(message.substr(0, std::string(r.message).size()), r.message) << message;
    }
}

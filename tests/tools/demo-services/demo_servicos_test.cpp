// The demonstration's services program over a make_demo_db folder: the tax authority answers a
// demonstration company over mutual TLS with what it knows, the cloud logs the demonstration in
// and lists its notes, and the program's own readers find both through the files written in its
// folder; an installation's own files are left alone; SIGTERM stops it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/configuration.h"
#include "app/controller.h"
#include "app/schemas.h"
#include "app/services/demo_program.h"
#include "app/services/passos_support.h"
#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "cloudclient/rest_request.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/connect_proxy.h"
#include "fakes/error_message.h"
#include "fakes/https_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/process.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "sefaz/componente_support.h"
#include "sefaz/security_support.h"
#include "sefaz/services/nfe_consulta.h"
#include "tools/demo-db/demo_conferencia.h"
#include "tools/demo-db/demo_passos.h"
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
    void Kill() { process_.Kill(); }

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

// A login and a listing of the month at the cloud (the configured one unless named), with these
// credentials.
vq::Outcome ListMonth(const std::string& idEmpresa, const std::string& clientId, const std::string& clientSecret,
                      std::string url = "") {
    TVelquarineClientAuth::ClearTokenCache();
    if (url.empty()) url = TZarpelResources::GetInstance().VelquarineCloud();
    TVelquarineClient client;
    client.BaseUrl(url).AuthUrl(url).IdEmpresa(idEmpresa).Timeout(30000);
    client.AmbienteNFCe(TVQAmbiente::taProducao);
    client.Auth().ClientId(clientId).ClientSecret(clientSecret);
    const auto first = plat::Format("%04d-%02d-01", testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth);
    const auto last = plat::Format("%04d-%02d-31", testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth);
    return client.NFCe().NotaFiscal().Executar(vq::nfce::NotaFiscalList,
                                               {{"dataEmissaoInicio", first}, {"dataEmissaoFim", last},
                                                {"dataCancelamentoInicio", ""}, {"dataCancelamentoFim", ""},
                                                {"id", ""}, {"integrado", ""}, {"situacao", ""}});
}

constexpr const char* kNs = "http://www.portalfiscal.inf.br/nfe";

// The first element of that local name in the NF-e namespace under `node`, depth first; null
// when none.
const TIbiraXmlNode* NFeElement(const TIbiraXmlNode& node, std::string_view name) {
    for (int i = 0; i < node.Childrens().Count(); ++i) {
        const TIbiraXmlNode* child = node.Childrens()[i];
        if (child->NodeType() != TIbiraXmlNodeType::ntElement) continue;
        const xmlNs* ns = child->XmlNode()->ns;
        if (child->LocalName() == name && ns && ns->href && std::string_view(reinterpret_cast<const char*>(ns->href)) == kNs)
            return child;
        if (const TIbiraXmlNode* found = NFeElement(*child, name)) return found;
    }
    return nullptr;
}

// The text of the first such element under `node`; empty when none.
std::string NFeText(const TIbiraXmlNode* node, std::string_view name) {
    const TIbiraXmlNode* found = node ? NFeElement(*node, name) : nullptr;
    return found ? found->Content() : std::string();
}

// An answer of the authority read as a document: its result element (retEnviNFe,
// retConsSitNFe) as text, the result's status and that of the protNFe it holds.
struct Answer {
    std::string result;
    std::string cStat, protCStat;
};

Answer ReadAnswer(const std::string& soap, std::string_view resultName) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(soap);
    Answer a;
    const TIbiraXmlNode* ret = doc.Root() ? NFeElement(*doc.Root(), resultName) : nullptr;
    if (!ret) return a;
    a.result = ret->OuterXml();
    const TIbiraXmlNode* cStat = ret->Childrens().FindAnyNs("cStat");
    a.cStat = cStat ? cStat->Content() : std::string();
    a.protCStat = NFeText(NFeElement(*ret, "protNFe"), "cStat");
    return a;
}

std::string Soap(const std::string& wsdl, const std::string& body) {
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
           wsdl + "\">" + body + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

std::string ConsultRequest(const std::string& key) {
    return Soap("NFeConsultaProtocolo4", std::string("<consSitNFe xmlns=\"") + kNs +
                                             "\" versao=\"4.00\"><tpAmb>1</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + key +
                                             "</chNFe></consSitNFe>");
}

std::string AuthorisationRequest(const std::string& nfe) {
    return Soap("NFeAutorizacao4", std::string("<enviNFe xmlns=\"") + kNs +
                                       "\" versao=\"4.00\"><idLote>1</idLote><indSinc>1</indSinc>" + nfe + "</enviNFe>");
}

// The schema's verdict: empty when the text validates.
std::string SchemaErrors(TDFeSSL& ssl, const std::string& xml, const std::string& schema) {
    std::string message;
    return ssl.Validar(xml, comptest::kSchemaFolder + schema, message) ? std::string() : message + "\n" + xml;
}

// The port of an address "scheme://host:port".
int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A demonstration built into a folder for a program elsewhere.
void BuildDemonstration(const std::string& folder) {
    demo::Options o;
    o.folder = folder;
    o.year = testing_app::DemoProgram::kYear;
    o.month = testing_app::DemoProgram::kMonth;
    o.notesPerCompany = 20;
    demo::Build(o);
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
                  .Items().size(),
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
// contingency key, which the authority then keeps in its file, and its stored XML is an nfeProc
// that follows procNFe_v4.00.xsd.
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
        } else {
            // the nfeProc the program built from the authority's protocol, as the export writes it
            auto ssl = sectest::NewSsl(demo::CertificateFile(folder, company), company.certificatePassword);
            EXPECT_EQ(SchemaErrors(*ssl, demo.StoredXml(authorisedKey), "procNFe_v4.00.xsd"), "");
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

// A loopback server never shares its port: one asking for a port another holds fails, whatever
// the two are, so that the demonstration takes a free port instead (a shared port would have the
// kernel split the program's requests between the two).
TEST(DemoServicos, ALoopbackServerNeverSharesItsPort) {
    using Started = std::pair<std::shared_ptr<void>, int>;  // the server and its port
    const struct {
        const char* what;
        std::function<Started(int)> start;
    } servers[] = {
        {"HTTPS",
         [](int port) {
             fakes::HttpsServer::Options o;
             o.port = port;
             auto s = std::make_shared<fakes::HttpsServer>(o);
             return Started(s, s->Port());
         }},
        {"QOR",
         [](int port) {
             auto s = std::make_shared<fakes::QorCloud>(fakes::DadosNuvem{}, port);
             return Started(s, s->Port());
         }},
        {"SEFAZ",
         [](int port) {
             fakes::ConfiguracaoSefaz c;
             c.port = port;
             auto s = std::make_shared<fakes::SefazAutorizadora>(c);
             return Started(s, s->Port());
         }},
    };
    const struct {
        const char* what;
        std::function<Started()> start;
    } first[] = {
        {"HTTPS", [&] { return servers[0].start(0); }},
        {"QOR", [&] { return servers[1].start(0); }},
        {"SEFAZ", [&] { return servers[2].start(0); }},
        {"listener",
         [] {
             auto s = std::make_shared<fakes::LoopbackListener>();
             return Started(s, s->Port());
         }},
        {"proxy",
         [] {
             auto s = std::make_shared<fakes::ConnectProxy>();
             return Started(s, s->Port());
         }},
    };
    for (const auto& holder : first) {
        const Started held = holder.start();
        for (const auto& second : servers) {
            SCOPED_TRACE(std::string(holder.what) + " then " + second.what);
            EXPECT_THROW(second.start(held.second), std::runtime_error);
        }
    }
    // a port given back is free again at once
    int port = 0;
    {
        const Started s = servers[1].start(0);
        port = s.second;
    }
    EXPECT_EQ(servers[1].start(port).second, port);
}

// A second demo_servicos over a folder the first one serves is refused with one line and leaves
// the first one, its files and its ports alone; make_demo_db does not rebuild the folder
// meanwhile either. The folder is free again once the first one ends, by a crash too.
TEST(DemoServicos, OneServiceAtATimeOverAFolder) {
    testing_app::DemoProgram demo(20);
    const std::string folder = demo.folder.Path();
    const std::string configFile = demo.folder / "Velquarine_NFCe_Lantero.json";
    Services first(folder, folder);
    ASSERT_TRUE(first.Ready()) << first.Output();
    const std::string config = plat::ReadFileBytes(configFile);
    const std::string refusal = "A pasta da demonstração " + folder +
                                " está em uso por outro demo_servicos ou make_demo_db: encerre-o ou use outra pasta.";

    fakes::BackgroundProcess second({ZQ_DEMO_SERVICOS, "--data", folder, "--program", folder});
    EXPECT_FALSE(second.WaitForOutput("pronto\n", 120000)) << second.Output();  // it ends first
    EXPECT_EQ(second.Stop(), 1);
    EXPECT_EQ(second.Output(), "demo_servicos: " + refusal + "\n");
    EXPECT_EQ(plat::ReadFileBytes(configFile), config);
    demo::Options o;
    o.folder = folder;
    o.year = testing_app::DemoProgram::kYear;
    o.month = testing_app::DemoProgram::kMonth;
    EXPECT_EQ(fakes::MessageOf([&] { demo::Build(o); }), refusal);

    // the first one still serves what it served
    TZarpelResources::ReleaseInstance();
    EXPECT_EQ(TZarpelResources::GetInstance().VelquarineCloud(), first.Url("QOR de demonstração: "));
    EXPECT_FALSE(ListMonth(plat::NormalizeCompanyId(demo::Companies()[0].id), demo::kDemoClientId,
                           demo::kDemoClientSecret)
                     .Items().empty());
    TVelquarineClientAuth::ClearTokenCache();
    EXPECT_EQ(first.Stop(), 0) << first.Output();

    Services crashed(folder, folder);
    ASSERT_TRUE(crashed.Ready()) << crashed.Output();
    crashed.Kill();
    Services after(folder, folder);
    ASSERT_TRUE(after.Ready()) << after.Output();
    EXPECT_EQ(after.Stop(), 0) << after.Output();
}

// Two demonstrations over two folders both serve, each on ports of its own: the second one asked
// for the first one's ports and took free ones.
TEST(DemoServicos, TwoFoldersTwoDemonstrationsOnPortsOfTheirOwn) {
    testing_tmp::ScratchFolder one, two;
    BuildDemonstration(one.Path());
    BuildDemonstration(two.Path());
    Services first(one.Path(), "");
    ASSERT_TRUE(first.Ready()) << first.Output();
    const std::string sefaz1 = first.Url("SEFAZ de demonstração: "), qor1 = first.Url("QOR de demonstração: ");
    Services second(two.Path(), "", PortOf(sefaz1), PortOf(qor1));
    ASSERT_TRUE(second.Ready()) << second.Output();
    const std::string sefaz2 = second.Url("SEFAZ de demonstração: "), qor2 = second.Url("QOR de demonstração: ");
    EXPECT_NE(PortOf(sefaz2), PortOf(sefaz1));
    EXPECT_NE(PortOf(qor2), PortOf(qor1));

    const demo::Company& c = demo::Companies()[0];
    const std::string id = plat::NormalizeCompanyId(c.id);
    for (const auto& [data, sefaz, qor] : {std::tuple(one.Path(), sefaz1, qor1), std::tuple(two.Path(), sefaz2, qor2)}) {
        SCOPED_TRACE(data);
        std::size_t inTheCloud = 0;
        for (const auto& n : fakes::QorCloud::LerDados(plat::JoinPath(data, demo::kCloudFileName)).notas)
            inTheCloud += n.idEmpresa == id ? 1 : 0;
        EXPECT_EQ(ListMonth(id, demo::kDemoClientId, demo::kDemoClientSecret, qor).Items().size(), inTheCloud);
        std::string known;
        for (const auto& p : demo::LerContingencias(plat::JoinPath(data, demo::kContingencyListFileName)))
            if (p.cnpj == c.cnpj && p.naSefaz) known = p.chave;
        auto ssl = sectest::NewSsl(demo::CertificateFile(data, c), c.certificatePassword);
        const Answer a = ReadAnswer(ssl->Enviar(ConsultRequest(known), sefaz + fakes::SefazAutorizadora::kCaminhoConsulta, ""),
                                    "retConsSitNFe");
        EXPECT_EQ(a.cStat, "100") << a.result;
    }
    TVelquarineClientAuth::ClearTokenCache();
    EXPECT_EQ(first.Stop(), 0) << first.Output();
    EXPECT_EQ(second.Stop(), 0) << second.Output();
}

// Every answer the demonstration's authority gives, whatever its script, validates against its
// official schema, the protNFe inside included: what it names itself ("verAplic") fits the
// layout, or every note it authorises fails procNFe_v4.00.xsd once exported. (Its failures on
// purpose, an HTTP error or a body that is no answer, are none.)
TEST(DemoServicos, EveryAnswerOfTheAuthorityFollowsItsSchema) {
    testing_app::DemoProgram demo(20);
    demo::ServicesOptions o;
    o.dataFolder = demo.folder.Path();
    o.sefazPort = o.qorPort = 0;
    demo::DemoServices services(o);
    fakes::SefazAutorizadora& sefaz = services.Sefaz();
    const demo::Company& c = demo::Companies()[0];
    auto ssl = sectest::NewSsl(demo::CertificateFile(o.dataFolder, c), c.certificatePassword);

    // the company's pending notes: 7, authorised before under its access key, and 13
    std::map<int64_t, demo::ContingenciaPlanejada> pending;
    for (const auto& p : demo::LerContingencias(demo.folder / demo::kContingencyListFileName))
        if (p.cnpj == c.cnpj) pending[p.numero] = p;
    ASSERT_EQ(pending.size(), 2u);
    ASSERT_TRUE(pending[7].naSefaz);
    ASSERT_FALSE(pending[13].naSefaz);
    // their contingency XML, the signed NFe
    const std::string nfe[] = {RemoverDeclaracaoXml(demo.StoredXml(pending[7].chave)),
                               RemoverDeclaracaoXml(demo.StoredXml(pending[13].chave))};
    auto script = [](fakes::CenarioSefaz scenario, bool prefix = false) {
        fakes::RoteiroSefaz r(scenario);
        r.prefixoNoResultado = prefix;
        return r;
    };

    const struct {
        const char* what;
        fakes::RoteiroSefaz script;
        int note;
        const char* cStat;
        const char* protCStat;  // empty: no protNFe
    } sends[] = {
        {"authorised", script(fakes::CenarioSefaz::Padrao), 0, "104", "100"},
        {"authorised late", script(fakes::CenarioSefaz::Autorizar150), 1, "104", "150"},
        {"a duplicate", script(fakes::CenarioSefaz::Padrao), 0, "104", "204"},
        {"the note rejected", script(fakes::CenarioSefaz::RejeitarNota), 1, "104", "704"},
        {"the batch rejected", script(fakes::CenarioSefaz::RejeitarLote), 1, "225", ""},
        {"the batch kept for later", script(fakes::CenarioSefaz::Lote103), 1, "103", ""},
        {"no protocol", script(fakes::CenarioSefaz::SemProtocolo), 1, "104", ""},
        {"another key's protocol", script(fakes::CenarioSefaz::OutraChave), 1, "104", "100"},
        {"a prefixed result", script(fakes::CenarioSefaz::Padrao, true), 0, "104", "204"},
    };
    for (const auto& send : sends) {
        SCOPED_TRACE(send.what);
        sefaz.RoteirizarAutorizacao(send.script);
        const Answer a = ReadAnswer(ssl->Enviar(AuthorisationRequest(nfe[send.note]), sefaz.UrlAutorizacao(), ""),
                                    "retEnviNFe");
        ASSERT_FALSE(a.result.empty());
        EXPECT_EQ(SchemaErrors(*ssl, a.result, "retEnviNFe_v4.00.xsd"), "");
        EXPECT_EQ(a.cStat, send.cStat) << a.result;
        EXPECT_EQ(a.protCStat, send.protCStat) << a.result;
    }

    const std::string authorised = pending[7].contingencia, late = pending[13].contingencia;
    const struct {
        const char* what;
        fakes::RoteiroSefaz script;
        std::string key;
        bool cancelFirst;
        const char* cStat;
        const char* protCStat;
    } consults[] = {
        {"authorised before, from the demonstration's file", script(fakes::CenarioSefaz::Padrao), pending[7].chave,
         false, "100", "100"},
        {"authorised here", script(fakes::CenarioSefaz::Padrao), authorised, false, "100", "100"},
        {"authorised late", script(fakes::CenarioSefaz::Padrao), late, false, "150", "150"},
        {"unknown", script(fakes::CenarioSefaz::Padrao), pending[13].chave, false, "217", ""},
        {"the consult rejected", script(fakes::CenarioSefaz::RejeitarNota), authorised, false, "656", ""},
        {"a prefixed result", script(fakes::CenarioSefaz::Padrao, true), authorised, false, "100", "100"},
        {"cancelled, with its event", script(fakes::CenarioSefaz::Padrao), authorised, true, "101", "100"},
    };
    for (const auto& consult : consults) {
        SCOPED_TRACE(consult.what);
        if (consult.cancelFirst) {
            ASSERT_TRUE(sefaz.Cancelar(consult.key));
        }
        sefaz.RoteirizarConsulta(consult.script);
        const Answer a = ReadAnswer(ssl->Enviar(ConsultRequest(consult.key), sefaz.UrlConsulta(), ""), "retConsSitNFe");
        ASSERT_FALSE(a.result.empty());
        EXPECT_EQ(SchemaErrors(*ssl, a.result, "retConsSitNFe_v4.00.xsd"), "");
        EXPECT_EQ(a.cStat, consult.cStat) << a.result;
        EXPECT_EQ(a.protCStat, consult.protCStat) << a.result;
    }
}

// The run command started twice at once over one build folder gives one demonstration and one
// clear refusal; over two build folders, two demonstrations on ports of their own. The window is
// a stand-in that waits to be closed.
TEST(DemoServicos, TheRunScriptStartedTwiceAtOnce) {
    const std::string script = std::string(ZQ_SOURCE_DIR) + "/scripts/run-demo.sh";
    // A build folder: the tools and the window in its bin, which it returns.
    auto buildFolder = [](const testing_tmp::ScratchFolder& build) {
        const std::string bin = build / "bin";
        plat::ForceDirectories(bin);
        std::filesystem::create_symlink(ZQ_MAKE_DEMO_DB, plat::JoinPath(bin, "make_demo_db"));
        std::filesystem::create_symlink(ZQ_DEMO_SERVICOS, plat::JoinPath(bin, "demo_servicos"));
        const std::string window = plat::JoinPath(bin, "Velquarine_NFCe_Lantero");
        plat::WriteFileAtomic(window, "#!/bin/sh\nexec sleep 600\n");
        fakes::RunChecked({"chmod", "+x", window});
        // the data already there (a small month), as a first run leaves it
        demo::Options o;
        o.folder = bin;
        o.programFolder = bin;
        o.year = testing_app::DemoProgram::kYear;
        o.month = testing_app::DemoProgram::kMonth;
        o.notesPerCompany = 20;
        demo::Build(o);
        return bin;
    };
    // Waits for each run to have its services up or to end: those up, by index.
    auto up = [](std::vector<std::unique_ptr<fakes::BackgroundProcess>>& runs) {
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (runs[i]->WaitForOutput("QOR de demonstração: ", 120000)) ready.push_back(i);
        return ready;
    };

    testing_tmp::ScratchFolder shared;
    const std::string bin = buildFolder(shared);
    std::vector<std::unique_ptr<fakes::BackgroundProcess>> runs;
    for (int i = 0; i < 2; ++i)
        runs.push_back(std::make_unique<fakes::BackgroundProcess>(std::vector<std::string>{"bash", script, shared.Path()}));
    const std::vector<std::size_t> ready = up(runs);
    ASSERT_EQ(ready.size(), 1u) << runs[0]->Output() << "\n----\n" << runs[1]->Output();
    fakes::BackgroundProcess& refused = *runs[1 - ready[0]];
    EXPECT_EQ(refused.Stop(), 1);
    EXPECT_EQ(refused.Output(), "A demonstração de " + bin +
                                    " já está rodando (outro scripts/run-demo.sh): feche a janela dela ou use outra "
                                    "pasta de compilação.\n");
    EXPECT_EQ(runs[ready[0]]->Stop(), 143) << runs[ready[0]]->Output();
    // its services stopped with it: the folder is free
    EXPECT_NE(demo::LockFolder(bin), nullptr);

    testing_tmp::ScratchFolder other;
    buildFolder(other);
    runs.clear();
    for (const std::string& build : {shared.Path(), other.Path()})
        runs.push_back(std::make_unique<fakes::BackgroundProcess>(std::vector<std::string>{"bash", script, build}));
    ASSERT_EQ(up(runs).size(), 2u) << runs[0]->Output() << "\n----\n" << runs[1]->Output();
    auto url = [](const fakes::BackgroundProcess& run, const std::string& label) {
        const std::string out = run.Output();
        const std::size_t from = out.find(label) + label.size();
        return out.substr(from, out.find('\n', from) - from);
    };
    for (const char* label : {"SEFAZ de demonstração: ", "QOR de demonstração: "})
        EXPECT_NE(url(*runs[0], label), url(*runs[1], label)) << label;
    for (auto& run : runs) EXPECT_EQ(run->Stop(), 143) << run->Output();
}

// What make_demo_db prints for the six steps is what they show, run in their order over
// demo_servicos as the window runs them, every question answered yes: on a 30-day month, where
// figures counted by hand for a 31-day one were off.
TEST(DemoServicos, TheStepsShowWhatMakeDemoDbPrinted) {
    testing_app::ProgramFolder program;
    const std::string folder = program.Path();
    const int year = 2026, month = 4;
    const fakes::CommandResult built = fakes::RunCommand(
        {ZQ_MAKE_DEMO_DB, "--out", folder, "--month", "2026-04", "--notes", "40", "--program", folder});
    ASSERT_EQ(built.exitCode, 0) << built.output;
    Services services(folder, folder);
    ASSERT_TRUE(services.Ready()) << services.Output();
    TZarpelResources::ReleaseInstance();
    TZarpelResourcesEsquemas::Config();
    TVelquarineClientAuth::ClearTokenCache();
    // a few weeks after the month, as the run script's month before the current one (step 5 takes
    // the cash register from the point of sale's last six months); step 3 pauses before each note
    const testing_app::TempoManual tempo(plat::EncodeDateTime(year, month + 1, 15, 10, 0, 0, 0));
    auto controller = TZarpelController::New();
    std::string log;
    controller->Components()->Log()->OnLog([&log](const std::string& line) { log += line + "\n"; });
    const std::string id = plat::NormalizeCompanyId(demo::Companies()[0].id);
    const plat::TDateTime inicio = plat::EncodeDate(year, month, 1), fim = plat::EncodeDate(year, month, 30);
    demo::PassosNaOrdem shown;

    // 1
    auto contingencia = controller->Service()->TransmitirContingencia();
    contingencia->IdEmpresa(id)->Ambiente(taProducao)->DataInicio(inicio)->DataFim(fim)->ChaveEletronica("");
    shown.pendentes = contingencia->Carregar();
    contingencia->Executar();
    EXPECT_EQ(log.find("Erro ao processar"), std::string::npos) << log;
    auto kova = controller->Service()->ImportarVendasKova();
    kova->Empresa(id)->DataInicio(inicio)->DataFim(fim);
    shown.chavesCorrigidas = kova->CorrigirChavesContingencia();
    // 2
    auto erp = controller->Service()->ImportarNotasERP();
    erp->IdEmpresa(id)->Ambiente(taProducao)->BancoERP(demo::kDefaultKova)->DataInicio(inicio)->DataFim(fim)->EnviarParaQor(
        false);
    shown.ausentesNoLocal = erp->Carregar();
    erp->Executar();
    // 3
    auto qor = controller->Service()->ImportarNotasQor();
    qor->IdEmpresa(id)->DataInicio(inicio)->DataFim(fim);
    shown.mensagensMortas = qor->QuantidadeMensagensMortas();
    shown.foraDoQor = qor->ConsultarPendentes();
    int32_t faltantes = static_cast<int32_t>(shown.foraDoQor);
    if (shown.mensagensMortas > 0) {
        qor = controller->Service()->ImportarNotasQor();
        qor->IdEmpresa(id);
        qor->ImportarMensagensMortas();
        faltantes = qor->ConsultarPendentes();
    }
    if (faltantes != 0) qor->Executar();
    // 4: the keys only the cloud had, and whether the local base holds them by now
    for (const auto& d : demo::LerDivergencias(plat::JoinPath(folder, demo::kPlannedFileName))) {
        if (d.lantero || !d.qor) continue;
        ++shown.soNoQor;
        auto q = plat::db::NewSqliteConnection(plat::JoinPath(folder, demo::kLocalFileName))->NewQuery();
        q->Add("select count(*) from nfce_notaeletronica where chaveEletronica = :c").ParamText("c", d.chave);
        shown.soNoQorJaLocais += q->Open()->FieldByIndex(0).AsInteger() > 0 ? 1 : 0;
    }
    // 5
    auto vendas = controller->Service()->ImportarVendasKova();
    vendas->Empresa(id)->DataInicio(inicio)->DataFim(fim);
    shown.foraDoKova = vendas->ListarNotasFaltantes();
    if (shown.foraDoKova != 0) vendas->ReconstruirVendas();
    // 6
    TZarpelModeloKovaRelatorio65Params params;
    params.DataInicial(inicio).DataFinal(fim).UsarDataOperacao(1).FiltrarNFCe(true);
    auto conferencia = controller->Service()->CompararRelatorio65();
    conferencia->IdEmpresa(id)->Ambiente(taProducao)->Parametros(params)->Serie("");
    conferencia->Executar();
    shown.lantero = conferencia->Resumo().Lantero().Quantidade();
    shown.relatorio65 = conferencia->Resumo().Relatorio65().Quantidade();
    shown.qor = conferencia->Resumo().Qor().Quantidade();
    shown.divergencias = static_cast<int64_t>(conferencia->Divergencias().size());
    // the export of the month after the six steps: every note it writes follows procNFe_v4.00.xsd
    // or is named in its closing line as one whose stored XML is not the authorised one
    const std::string arquivo = plat::JoinPath(folder, "exportacao.zip");
    std::string exportLog;
    controller->Components()->Log()->OnLog([&exportLog](const std::string& line) { exportLog += line + "\n"; });
    controller->Service()->DownloadXml()->IdEmpresa(id)->DataInicio(inicio)->DataFim(fim)->FileName(arquivo)->Executar();
    const std::size_t aviso = exportLog.find("Atenção: ");
    const std::string nomeadas = aviso == std::string::npos ? std::string() : exportLog.substr(aviso);
    auto ssl = sectest::NewSsl(demo::CertificateFile(folder, demo::Companies()[0]),
                               demo::Companies()[0].certificatePassword);
    const plat::ZipReader zip = plat::ZipReader::FromFile(arquivo);
    int exported = 0;
    for (const std::string& entry : zip.EntryNames()) {
        if (entry.empty() || entry.back() == '/') continue;
        ++exported;
        const std::string errors = SchemaErrors(*ssl, zip.Read(entry), "procNFe_v4.00.xsd");
        if (errors.empty()) continue;
        const std::string chave = entry.substr(entry.rfind('/') + 1, 44);  // "<series>/<key>.xml"
        EXPECT_NE(nomeadas.find("(" + chave + ")"), std::string::npos) << entry << "\n" << errors << exportLog;
    }
    EXPECT_GT(exported, 0) << exportLog;
    EXPECT_EQ(services.Stop(), 0) << services.Output();

    // every step had work
    for (int64_t n : {shown.pendentes, shown.chavesCorrigidas, shown.ausentesNoLocal, shown.mensagensMortas,
                      shown.foraDoQor, shown.soNoQor, shown.foraDoKova, shown.divergencias})
        EXPECT_GT(n, 0) << log;
    for (const std::string& line : demo::LinhasDosPassos(shown, demo::Companies()[0].nome, year, month))
        EXPECT_NE(built.output.find(line + "\n"), std::string::npos) << line << "\n" << built.output;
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

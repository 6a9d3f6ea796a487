// The services table the program carries, the address resolution with its redirects and
// versions, the override file beside the program, and the schema file lookup.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"

using comptest::kSchemaFolder;

namespace {

using comptest::Erro;

// All 27 units. Each one gets an NFe and an NFCe section for each environment.
const std::vector<std::string> kEstados = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                           "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                           "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// usar is the value of the Usar key (a redirect), soapAction the name of the section with the
// actions, and chaves every other key of the section.
struct SecaoEsperada {
    std::string usar, soapAction;
    std::set<std::string> chaves;
};

// What each section is expected to hold, written from the table's structure: the sections
// of every state and shared server, the states that use a shared server, and the services
// each authority publishes for layout 4.00 (events 1.00, taxpayer register 2.00, the QR
// base by QR version and bare, the consult page bare).
std::map<std::string, SecaoEsperada> TabelaEsperada() {
    // Per environment, 27 states times 2 models give 54 sections, plus 5 NFe and 2 NFCe shared
    // ones: 61. Both environments give 122, and the 5 action sections bring the total to the 127
    // the first test asserts.
    std::map<std::string, SecaoEsperada> t;
    // States whose NFe section redirects to NFe_SVRS; MA is redirected to SVAN below.
    const std::set<std::string> nfeSvrs = {"AC", "AL", "AP", "CE", "DF", "ES", "PA", "PB",
                                           "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    const std::set<std::string> nfceSvrs = {"AC", "AL", "AP", "BA", "CE", "DF", "ES", "MA", "PA", "PB",
                                            "PE", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    const std::set<std::string> servicos = {"NfeAutorizacao_4.00",  "NFeRetAutorizacao_4.00",
                                            "NfeInutilizacao_4.00", "NfeConsultaProtocolo_4.00",
                                            "NfeStatusServico_4.00", "RecepcaoEvento_1.00"};
    const std::set<std::string> comCadastro = {"BA", "GO", "MG", "MS", "MT", "PE", "PR", "RS", "SP", "SVRS"};
    for (const char* amb : {"P", "H"}) {
        const std::string a = amb;
        for (const auto& uf : kEstados) {
            SecaoEsperada nfe, nfce;
            if (nfeSvrs.count(uf)) nfe.usar = "NFe_SVRS_" + a;
            if (uf == "MA") nfe.usar = "NFe_SVAN_" + a;
            // Only a section without a redirect lists the six services itself.
            if (nfe.usar.empty()) nfe.chaves = servicos;
            // The register key is added even to sections that redirect, as for BA and PE.
            if (comCadastro.count(uf)) nfe.chaves.insert("NfeConsultaCadastro_2.00");
            if (uf == "BA") nfe.soapAction = "SOAP_V4_BA";
            if (nfceSvrs.count(uf))
                nfce.usar = "NFCe_SVRS_" + a;
            else
                nfce.chaves = servicos;
            // Every NFCe state section carries the bare QR key, a QR key at 2.00 in production or
            // 3.00 in homologation, and the bare consult-page key.
            nfce.chaves.insert({"URL-QRCode", a == "P" ? "URL-QRCode_2.00" : "URL-QRCode_3.00", "URL-ConsultaNFCe"});
            if (uf == "AM" || uf == "GO") nfce.chaves.insert("AdministrarCSCNFCe_1.00");
            if (uf == "SP") nfce.chaves.insert(a == "P" ? "EventoEPEC_1.00" : "EventoEPEC_4.00");
            t["NFe_" + uf + "_" + a] = nfe;
            t["NFCe_" + uf + "_" + a] = nfce;
        }
        // The four shared NFe servers carry the six services.
        for (const char* servidor : {"SVRS", "SVAN", "SVC-AN", "SVC-RS"}) t["NFe_" + std::string(servidor) + "_" + a].chaves = servicos;
        t["NFe_SVRS_" + a].chaves.insert("NfeConsultaCadastro_2.00");
        t["NFe_AN_" + a].chaves = {"RecepcaoEvento_1.00", "NFeDistribuicaoDFe_1.01", "NfeDownloadNF_4.00",
                                   "EventoEPEC_4.00"};
        t["NFCe_SVRS_" + a].chaves = servicos;
        // operator[] creates the section with no keys and no redirect; it is expected to exist
        // empty.
        t["NFCe_SVAN_" + a];
    }
    // Only the production SVC-RS section has the register consult.
    t["NFe_SVC-RS_P"].chaves.insert("NfeConsultaCadastro_2.00");
    const std::set<std::string> ns = {"NFeAutorizacao_4.00", "NFeRetAutorizacao_4.00", "NfeInutilizacao_4.00",
                                      "NFeConsultaProtocolo_4.00", "NFeStatusServico_4.00", "RecepcaoEvento_4.00",
                                      "CadConsultaCadastro_4.00"};
    // Every action section maps the same seven service names.
    for (const char* s : {"WSDL_V4", "SOAP_V4", "WSDL_V4_SP", "SOAP_V4_SP", "SOAP_V4_BA"}) t[s].chaves = ns;
    return t;
}

// The embedded resource is read as INI text, without going through a component.
plat::MemIniFile TabelaEmbutida() {
    plat::MemIniFile ini;
    ini.SetText(plat::GetResource("IbiraNFeServicos"));
    return ini;
}

struct Resolvido {
    double versao;
    std::string url, servico, acao;
};

// The version is both the request and the answer: LerServicoDeParams receives the version asked
// for in r.versao and leaves there the version of the key it used.
Resolvido Resolver(TIbiraNFe& nfe, const std::string& modelo, const std::string& uf, TIbiraTipoAmbiente amb,
                   const std::string& servico, double versao = 4.00) {
    Resolvido r{versao, {}, {}, {}};
    nfe.LerServicoDeParams(modelo, uf, amb, servico, r.versao, r.url, r.servico, r.acao);
    return r;
}

constexpr auto P = TIbiraTipoAmbiente::taProducao;
constexpr auto H = TIbiraTipoAmbiente::taHomologacao;

// An empty text leaves the component on the built-in table. The schema folder is set because a
// resolved version can follow the schema files found in it.
std::unique_ptr<TIbiraNFe> ComTabela(const std::string& texto) {
    auto nfe = std::make_unique<TIbiraNFe>();
    nfe->Configuracoes().Arquivos().PathSchemas(kSchemaFolder);
    nfe->Configuracoes().WebServices().Params(plat::SplitLines(texto));
    return nfe;
}

}  // namespace

TEST(TabelaServicos, BuiltInTableHasTheExpectedSectionsKeysAndRedirects) {
    const std::string texto(plat::GetResource("IbiraNFeServicos"));
    // Any byte at or above 128 fails the test.
    for (unsigned char c : texto) ASSERT_LT(c, 128) << "the table is ASCII only";
    const plat::MemIniFile ini = TabelaEmbutida();
    const auto esperada = TabelaEsperada();
    ASSERT_EQ(esperada.size(), 127u);
    const auto secoes = ini.Sections();
    // Comparing a set of the names with the list shows no section name appears twice.
    EXPECT_EQ(std::set<std::string>(secoes.begin(), secoes.end()).size(), secoes.size());
    EXPECT_EQ(secoes.size(), esperada.size());
    for (const auto& [nome, e] : esperada) {
        ASSERT_TRUE(ini.SectionExists(nome)) << nome;
        std::set<std::string> chaves;
        std::string usar, acao;
        for (const auto& [k, v] : ini.ReadSectionValues(nome)) {
            // Every key has a value, and no section carries a WSDL key.
            EXPECT_FALSE(v.empty()) << nome << " " << k;
            EXPECT_NE(k, "WSDL") << nome;
            if (k == "Usar")
                usar = v;
            else if (k == "SoapAction")
                acao = v;
            else
                chaves.insert(k);
        }
        EXPECT_EQ(usar, e.usar) << nome;
        EXPECT_EQ(acao, e.soapAction) << nome;
        EXPECT_EQ(chaves, e.chaves) << nome;
    }
    int comentarios = 0;
    // Exactly two lines of the table start with ';'.
    for (const auto& linha : plat::SplitLines(texto)) comentarios += !linha.empty() && linha[0] == ';';
    EXPECT_EQ(comentarios, 2);
    EXPECT_EQ(ini.ReadString("SOAP_V4_BA", "NFeConsultaProtocolo_4.00", ""),
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsulta4/nfeConsultaNF");
    EXPECT_EQ(ini.ReadString("SOAP_V4_SP", "RecepcaoEvento_4.00", ""),
              "http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento4/nfeRecepcaoEventoNF");
    EXPECT_EQ(ini.ReadString("WSDL_V4", "NFeAutorizacao_4.00", ""),
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4");
}

TEST(TabelaServicos, PublishedAddressesOfSeveralStatesAndBothEnvironments) {
    auto nfe = ComTabela("");  // the built-in table
    const struct {
        const char* modelo;
        const char* uf;
        TIbiraTipoAmbiente amb;
        const char* servico;
        const char* url;
    } casos[] = {
        {"NFe", "AC", P, "NfeAutorizacao", "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
        {"NFe", "MA", P, "NfeAutorizacao", "https://www.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"},
        {"NFe", "BA", H, "NfeConsultaProtocolo",
         "https://hnfe.sefaz.ba.gov.br/webservices/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx"},
        {"NFe", "SVC-AN", P, "NfeAutorizacao",
         "https://www.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"},
        {"NFCe", "SP", P, "NfeConsultaProtocolo", "https://nfce.fazenda.sp.gov.br/ws/NFeConsultaProtocolo4.asmx"},
        {"NFCe", "SP", H, "NfeAutorizacao", "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeAutorizacao4.asmx"},
        {"NFCe", "RJ", H, "NfeConsultaProtocolo", "https://nfce-homologacao.svrs.rs.gov.br/ws/NfeConsulta/NfeConsulta4.asmx"},
        {"NFCe", "MG", H, "NfeAutorizacao", "https://hnfce.fazenda.mg.gov.br/nfce/services/NFeAutorizacao4"},
        {"NFCe", "BA", H, "URL-QRCode", "http://hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx"},
        {"NFCe", "BA", P, "URL-QRCode", "http://nfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx"},
        {"NFCe", "MG", P, "URL-ConsultaNFCe", "https://portalsped.fazenda.mg.gov.br/portalnfce"},
        {"NFCe", "TO", P, "URL-ConsultaNFCe", "www.sefaz.to.gov.br/nfce/consulta"},
    };
    for (const auto& c : casos) {
        // Services at layout 4.00, the QR base and consult page at QR version 2.00.
        const double versao = plat::StartsWith(c.servico, "URL-") ? 2.00 : 4.00;
        const Resolvido r = Resolver(*nfe, c.modelo, c.uf, c.amb, c.servico, versao);
        EXPECT_EQ(r.url, c.url) << c.modelo << " " << c.uf << " " << c.servico;
    }
}

TEST(TabelaServicos, RedirectsActionsAndVersions) {
    auto nfe = ComTabela("");
    // AC's own section has no address: SVRS answers; no namespace or action is named.
    Resolvido r = Resolver(*nfe, "NFe", "AC", P, "NfeAutorizacao");
    EXPECT_EQ(r.servico, "");
    EXPECT_EQ(r.acao, "");
    EXPECT_DOUBLE_EQ(r.versao, 4.00);
    // BA names its own action section.
    r = Resolver(*nfe, "NFe", "BA", H, "NfeConsultaProtocolo");
    EXPECT_EQ(r.acao, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsulta4/nfeConsultaNF");
    EXPECT_EQ(r.servico, "");
    // The register consult is published at 2.00: the version follows its schema file.
    r = Resolver(*nfe, "NFe", "RS", P, "NfeConsultaCadastro");
    EXPECT_EQ(r.url, "https://cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx");
    EXPECT_DOUBLE_EQ(r.versao, 2.00);
    r = Resolver(*nfe, "NFe", "AN", P, "NFeDistribuicaoDFe", 1.01);
    EXPECT_EQ(r.url, "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx");
    EXPECT_DOUBLE_EQ(r.versao, 1.01);
    // No NFC-e contingency server exists.
    nfe->Configuracoes().Geral().ModeloDF(TpcnModeloDF::moNFCe).FormaEmissao(TIbiraTipoEmissao::teSVCAN);
    nfe->Configuracoes().WebServices().Ambiente(P);
    double v = 0;
    std::string url, servico, acao;
    // This overload takes model, UF and environment from the configuration and the service from
    // the layout.
    EXPECT_EQ(Erro([&] { nfe->LerServicoDeParams(TLayOut::LayNfeAutorizacao, v, url, servico, acao); }),
              "Sessão \"NFCe_SVC-AN_P\", não encontrada no arquivo \"IbiraNFeServicos\"");
    nfe->Configuracoes().Geral().ModeloDF(TpcnModeloDF::moNFe);
    // Back on the NFe model, the same settings resolve to the SVC-AN authorization address.
    nfe->LerServicoDeParams(TLayOut::LayNfeAutorizacao, v, url, servico, acao);
    EXPECT_EQ(url, "https://www.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx");
    EXPECT_EQ(nfe->LerVersaoDeParams(TLayOut::LayNfeConsulta), "4.00");
}

TEST(TabelaServicos, LookupRulesOnATableOfOurOwn) {
    auto nfe = ComTabela(
        "[NFCe_XX_H]\nURL-QRCode_1.00=https://um\nURL-QRCode=https://nu\nTeste_2.00=dois\nTeste_3.10=tres\n"
        "Teste_4.00=quatro\nTeste_2.0=dois-bis\nTeste_abc=nunca\n"
        "[NFCe_YY_H]\nURL-QRCode=https://so-nu\nUsar=NFCe_XX_H\n"
        "[NFCe_QQ_H]\nURL-QRCode=https://x/qr?p=\n"
        "[NFCe_A_H]\nUsar=NFCe_B_H\n[NFCe_B_H]\nUsar=NFCe_A_H\n"
        "[NFCe_LONGO_H]\nUsar=NFCe_LONGO\n[NFCe_LONGO]\nUsar=NFCe_LON\n[NFCe_LON]\nServico=achado\n"
        "[NFCe_VAZIO_H]\n[NFCe_PERDIDO_H]\nUsar=NFCe_NAOHA_H\n");
    // The highest version not above the one asked for; the bare key without redirect.
    Resolvido r = Resolver(*nfe, "NFCe", "XX", H, "URL-QRCode", 2.00);
    EXPECT_EQ(r.url, "https://um");
    EXPECT_DOUBLE_EQ(r.versao, 1.00);
    // Asked at 3.00, the keys at 2.00 and 2.0 are equal and below it, while 3.10 and 4.00 are
    // above; the first in the text wins. "abc" is never taken as a version.
    r = Resolver(*nfe, "NFCe", "XX", H, "Teste", 3.00);
    EXPECT_EQ(r.url, "dois");  // the first of equal versions in the text
    EXPECT_DOUBLE_EQ(r.versao, 2.00);
    r = Resolver(*nfe, "NFCe", "XX", H, "Teste", 3.10);
    EXPECT_EQ(r.url, "tres");
    // YY's own bare key is found before its redirect is followed, and a bare key leaves the
    // version as asked.
    r = Resolver(*nfe, "NFCe", "YY", H, "URL-QRCode", 2.00);
    EXPECT_EQ(r.url, "https://so-nu");
    EXPECT_DOUBLE_EQ(r.versao, 2.00);  // the bare key leaves the caller's version
    // A section whose name is only part of a visited one is not a visited one.
    EXPECT_EQ(Resolver(*nfe, "NFCe", "LONGO", H, "Servico").url, "achado");
    // A and B redirect to each other, and the lookup stops with the circular-redirect error.
    EXPECT_EQ(Erro([&] { Resolver(*nfe, "NFCe", "A", H, "X"); }),
              "Redirecionamento circular detectado: Sessão \"NFCe_A_H\" no arquivo \"IbiraNFeServicos\"");
    // An empty section with no redirect gives the not-found error for the key.
    EXPECT_EQ(Erro([&] { Resolver(*nfe, "NFCe", "VAZIO", H, "URL-QRCode"); }),
              "URL para o serviço \"URL-QRCode\" não encontrada na sessão \"NFCe_VAZIO_H\" no arquivo "
              "\"IbiraNFeServicos\"");
    // A redirect to a section that does not exist reports the missing target, not the section it
    // came from.
    EXPECT_EQ(Erro([&] { Resolver(*nfe, "NFCe", "PERDIDO", H, "X"); }),
              "Sessão \"NFCe_NAOHA_H\", não encontrada no arquivo \"IbiraNFeServicos\"");
    // Empty model and empty UF are each rejected with their own message.
    EXPECT_EQ(Erro([&] { Resolver(*nfe, "", "SP", H, "X"); }), "ModeloDFe não pode ser vazio");
    EXPECT_EQ(Erro([&] { Resolver(*nfe, "NFCe", "", H, "X"); }), "UF não pode ser vazia");
}

TEST(TabelaServicos, OverrideFileBesideTheProgram) {
    const std::string pasta = fakes::NewScratchFolder("programa");
    auto nfe = std::make_unique<TIbiraNFe>();
    nfe->Configuracoes().Arquivos().PathSchemas(kSchemaFolder).IniServicos(pasta + "IbiraNFeServicos.ini");
    // A file of zero bytes is ignored and the built-in table still answers.
    plat::WriteFileAtomic(pasta + "IbiraNFeServicos.ini", "");  // zero bytes: ignored
    EXPECT_EQ(Resolver(*nfe, "NFCe", "SP", H, "NfeAutorizacao").url,
              "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeAutorizacao4.asmx");

    plat::WriteFileAtomic(pasta + "IbiraNFeServicos.ini", "[NFCe_SP_H]\r\nNfeAutorizacao_4.00=https://127.0.0.1:9/a\r\n");
    // A new component is needed to see the rewritten file, because the file is read only once per
    // component.
    auto outro = std::make_unique<TIbiraNFe>();
    outro->Configuracoes().Arquivos().PathSchemas(kSchemaFolder).IniServicos(pasta + "IbiraNFeServicos.ini");
    EXPECT_EQ(Resolver(*outro, "NFCe", "SP", H, "NfeAutorizacao").url, "https://127.0.0.1:9/a");
    // The file replaces the whole table.
    EXPECT_EQ(Erro([&] { Resolver(*outro, "NFCe", "RS", H, "NfeAutorizacao"); }),
              "Sessão \"NFCe_RS_H\", não encontrada no arquivo \"IbiraNFeServicos\"");
    // Read once: a later change of the file is not seen by that component.
    plat::WriteFileAtomic(pasta + "IbiraNFeServicos.ini", "[NFCe_SP_H]\r\nNfeAutorizacao_4.00=https://outra\r\n");
    // The file was changed on disk, yet the component keeps what it read the first time.
    EXPECT_EQ(Resolver(*outro, "NFCe", "SP", H, "NfeAutorizacao").url, "https://127.0.0.1:9/a");
}

TEST(TabelaServicos, SchemaFilesOfTheOfficialSet) {
    TIbiraNFe nfe;
    nfe.Configuracoes().Arquivos().PathSchemas(kSchemaFolder);
    // Every request and answer schema of the program's road is in the embedded set.
    double v = 4.00;
    EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeAutorizacao, 4.00), kSchemaFolder + "nfe_v4.00.xsd");
    EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeConsulta, 4.00), kSchemaFolder + "consSitNFe_v4.00.xsd");
    EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeRetAutorizacao, 4.00), kSchemaFolder + "retEnviNFe_v4.00.xsd");
    // The QR layout has no schema, so the name is empty.
    EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNFeURLQRCode, 4.00), "");
    // AcharArquivoSchema writes the version of the file it found back into v, here 1.00.
    EXPECT_EQ(nfe.AcharArquivoSchema("envEvento", v), kSchemaFolder + "envEvento_v1.00.xsd");
    EXPECT_DOUBLE_EQ(v, 1.00);
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvCCe, 1.00), kSchemaFolder + "e110110_v1.00.xsd");
    nfe.Configuracoes().Geral().ModeloDF(TpcnModeloDF::moNFCe);
    // On the NFC-e model the EPEC event schema has an NFCe suffix, and that file exists in the
    // set.
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 1.00), kSchemaFolder + "e110140NFCe_v1.00.xsd");
    EXPECT_TRUE(plat::FileExists(kSchemaFolder + "e110140NFCe_v1.00.xsd"));
    // Version 0 yields no schema name.
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 0), "");

    // A folder with only the 4.00 consult schema.
    const std::string pasta = fakes::NewScratchFolder("esquemas");
    plat::WriteFileAtomic(pasta + "consSitNFe_v4.00.xsd", "<xs:schema/>");
    TIbiraNFe outro;
    outro.Configuracoes().Arquivos().PathSchemas(pasta);
    v = 4.10;
    // Asked at 4.10, the highest file at or below it is 4.00, and v becomes 4.00.
    EXPECT_EQ(outro.AcharArquivoSchema("consSitNFe", v), pasta + "consSitNFe_v4.00.xsd");
    EXPECT_DOUBLE_EQ(v, 4.00);
    v = 3.00;
    // Asked at 3.00, no file qualifies: the name is empty and v becomes 0.
    EXPECT_EQ(outro.AcharArquivoSchema("consSitNFe", v), "");
    EXPECT_DOUBLE_EQ(v, 0);
    outro.Configuracoes().WebServices().Params(plat::SplitLines("[NFCe_SP_H]\nNfeConsultaProtocolo_3.10=https://c"));
    // Although no 3.10 schema exists in this folder, the table's 3.10 key resolves and the version
    // stays 3.10.
    EXPECT_DOUBLE_EQ(Resolver(outro, "NFCe", "SP", H, "NfeConsultaProtocolo", 3.10).versao, 3.10);

    TIbiraNFe vazio;
    const std::string semNada = fakes::NewScratchFolder("sem-esquemas");
    vazio.Configuracoes().Arquivos().PathSchemas(semNada);
    v = 4.00;
    // A folder with no schema at all raises an error naming the folder after a CR LF.
    EXPECT_EQ(Erro([&] { vazio.AcharArquivoSchema("nfe", v); }),
              "Nenhum arquivo de Schema encontrado na pasta: \r\n" + semNada);
}

TEST(TabelaServicos, LayoutAndSchemaHelpers) {
    // The result depends on the layout version, the model and the numeric UF code. 3.10 counts for
    // one UF code but not for another, and 3.00 does not count on NFe.
    EXPECT_TRUE(TIbiraNFe::EhAutorizacao(TpcnVersaoDF::ve400, TpcnModeloDF::moNFCe, 35));
    EXPECT_TRUE(TIbiraNFe::EhAutorizacao(TpcnVersaoDF::ve310, TpcnModeloDF::moNFCe, 35));
    EXPECT_FALSE(TIbiraNFe::EhAutorizacao(TpcnVersaoDF::ve310, TpcnModeloDF::moNFCe, 13));
    EXPECT_FALSE(TIbiraNFe::EhAutorizacao(TpcnVersaoDF::ve300, TpcnModeloDF::moNFe, 35));
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<NFe><infNFe>"), TSchemaNFe::schNfe);
    // The spaces around the event code do not keep the event from being recognized.
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<infEvento><tpEvento> 110111 </tpEvento>"),
              TSchemaNFe::schEnvEventoCancNFe);
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<infEvento><tpEvento>210210</tpEvento>"), TSchemaNFe::schEnvConfRecebto);
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<infEvento><tpEvento>110140</tpEvento>"), TSchemaNFe::schEnvEPEC);
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<infEvento><tpEvento>110110</tpEvento>"), TSchemaNFe::schEnvCCe);
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("<infInut>"), TSchemaNFe::schInutNFe);
    // Text that matches nothing falls back to schNfe.
    EXPECT_EQ(TIbiraNFe::IdentificaSchema("nada"), TSchemaNFe::schNfe);
    TIbiraNFe nfe;
    // The version is taken from the "_v" part of the file name, and a name without one gives an
    // empty string.
    EXPECT_EQ(nfe.ObterVersaoArquivoSchema("consSitNFe_v4.00.xsd"), "4.00");
    EXPECT_EQ(nfe.ObterVersaoArquivoSchema("xmldsig-core-schema.xsd"), "");
    // Versions are written with two decimals, and 0 is written as empty.
    EXPECT_EQ(nfe.VersaoToStr(3.1), "3.10");
    EXPECT_EQ(nfe.VersaoToStr(0), "");
    // A comma is read as the decimal separator, and text that is not a number reads as 0.
    EXPECT_DOUBLE_EQ(nfe.StrToVersao("1,01"), 1.01);
    EXPECT_DOUBLE_EQ(nfe.StrToVersao("x"), 0);
    EXPECT_TRUE(TIbiraNFe::CstatConfirmada(150));
    EXPECT_FALSE(TIbiraNFe::CstatConfirmada(101));
    EXPECT_TRUE(TIbiraNFe::CstatCancelada(155));
    EXPECT_FALSE(TIbiraNFe::CstatCancelada(100));
    // Of the codes tried here, only 100 and 150 count as authorized.
    for (int autorizado : {100, 150}) EXPECT_TRUE(TIbiraNFe::CstatAutorizado(autorizado)) << autorizado;
    for (int outro : {0, 101, 104, 110, 120, 135, 151, 217, 999}) EXPECT_FALSE(TIbiraNFe::CstatAutorizado(outro)) << outro;
}

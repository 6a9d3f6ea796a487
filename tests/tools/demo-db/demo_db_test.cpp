// The demonstration database of make_demo_db, read back through the program's own data access,
// with its XML checked by libxml2 and xmlsec1: well-formed, keys that validate, the processed
// envelope of the authorised notes with the digest of their infNFe, QR codes made from that
// digest, signatures made with each company's demonstration certificate, and the official schemas
// over what the program's export writes.
#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "core/configuration.h"
#include "app/controller.h"
#include "core/data/factory.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "fakes/process.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "nfe/model/chave_acesso.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/scratch_folder.h"
#include "platform/zip.h"
#include "platform/db/sqlite.h"
#include "sefaz/security/dfe_ssl.h"
#include "sefaz/security/openssl_utils.h"
#include "tools/demo-db/demo_conferencia.h"
#include "tools/demo-db/demo_db.h"
#include "tools/demo-db/demo_qor.h"
#include "tools/demo-db/demo_sefaz.h"
#include "core/program_folder.h"
#include "core/data/local_db.h"

using testing_app::Message;

namespace {

// A parsed document and XPath over it, with the NF-e namespace as "n" and XML-DSig's as "ds".
class Xml {
public:
    // Parses with network access off and libxml2's error and warning output silenced. A failed
    // parse leaves doc_ null, which Ok reports.
    explicit Xml(const std::string& text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "nota.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc) {}
    bool Ok() const { return doc_ != nullptr; }
    xmlDocPtr Doc() const { return doc_.get(); }
    // Dereferences the root element, so it is called only after Ok holds.
    std::string Root() const { return reinterpret_cast<const char*>(xmlDocGetRootElement(doc_.get())->name); }

    // Binds n and ds to the NF-e and XML-DSig namespaces and returns the first node of the result,
    // or null on failure or an empty set. The node belongs to doc_, so it stays valid after the
    // XPath object is freed.
    xmlNodePtr Node(const std::string& path) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc_.get()),
                                                                            xmlXPathFreeContext);
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "ds", BAD_CAST "http://www.w3.org/2000/09/xmldsig#");
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
            xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx.get()), xmlXPathFreeObject);
        if (!r || !r->nodesetval || r->nodesetval->nodeNr == 0) return nullptr;
        return r->nodesetval->nodeTab[0];
    }
    std::string Text(const std::string& path) const {
        xmlNodePtr n = Node(path);
        if (!n) return "<none>";
        xmlChar* content = xmlNodeGetContent(n);
        std::string out = reinterpret_cast<const char*>(content);
        xmlFree(content);
        return out;
    }

    // SHA-1 of the inclusive canonical form of the element, as the NF-e signature digests infNFe.
    std::string Digest(xmlNodePtr element) const {
        xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
        // InSubtree with the element as user data keeps only that subtree. The mode is inclusive
        // Canonical XML 1.0, and with_comments is 0, so comments are dropped, as in the NF-e
        // signature's transform.
        const int result = xmlC14NExecute(doc_.get(), &Xml::InSubtree, element, XML_C14N_1_0, nullptr, 0, buffer);
        const std::string canonical(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)),
                                    xmlOutputBufferGetSize(buffer));
        xmlOutputBufferClose(buffer);
        // A failed canonicalization returns a marker that can never equal a Base64 digest, so the
        // comparison fails visibly.
        if (result < 0) return "<c14n failed>";
        // Base64 of the raw SHA-1 bytes is the form DigestValue holds.
        return plat::Base64Encode(plat::Sha1(canonical));
    }

private:
    static int InSubtree(void* top, xmlNodePtr node, xmlNodePtr parent) {
        // For namespace nodes libxml2 passes the declaring element as parent, so the climb starts
        // there. A node is visible when it or an ancestor is top.
        xmlNodePtr n = (node == nullptr || node->type == XML_NAMESPACE_DECL) ? parent : node;
        for (; n != nullptr; n = n->parent)
            if (n == static_cast<xmlNodePtr>(top)) return 1;
        return 0;
    }
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

// The demonstration built once for the suite: 40 notes per company in February 2026.
class DemoDbTest : public ::testing::Test {
protected:
    // The demonstration is built once into a scratch folder. The raw pointers live until
    // TearDownTestSuite. There are two companies, so 40 notes each gives the 80 notes of
    // SummaryOfTheMonth.
    static void SetUpTestSuite() {
        folder_ = new testing_tmp::ScratchFolder();
        demo::Options o;
        o.folder = folder_->Path();
        o.year = 2026;
        o.month = 2;
        o.notesPerCompany = 40;
        summary_ = new demo::Summary(demo::Build(o));
    }
    static void TearDownTestSuite() {
        delete summary_;
        delete folder_;
    }

    void SetUp() override {
        // Each test points the program's configuration at the built local database and the ERP
        // alias the build used.
        program_.Config(plat::Format(R"({"DatabaseSQLiteFile": "%s", "DatabaseAliasKova": "KOVA_DEMO"})", summary_->localFile));
    }

    static plat::TDateTime Inicio() { return plat::EncodeDate(2026, 2, 1); }
    // Fim is midnight of the 28th, yet a note issued at 23:59:59 that day is listed below.
    // ListarPeriodo therefore covers the whole end day.
    static plat::TDateTime Fim() { return plat::EncodeDate(2026, 2, 28); }

    static testing_tmp::ScratchFolder* folder_;
    static demo::Summary* summary_;
    testing_app::ProgramFolder program_;
    // Each test gets its own components and data-access factory. The factory keeps the selected
    // company between calls, as the dead-message checks show.
    std::shared_ptr<IZarpelComponents> components_ = TZarpelComponents::New();
    std::shared_ptr<IZarpelDAOFactory> dao_ = NewDAOFactory(components_);
};

testing_tmp::ScratchFolder* DemoDbTest::folder_ = nullptr;
demo::Summary* DemoDbTest::summary_ = nullptr;

// A parsed official schema.
std::shared_ptr<xmlSchema> Schema(const char* file) {
    const std::string path = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/" + file;
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(xmlSchemaNewParserCtxt(path.c_str()),
                                                                                  xmlSchemaFreeParserCtxt);
    // A schema that fails to parse gives a null pointer, which the caller asserts against. The
    // parser context is freed on return, but the parsed schema is not.
    return std::shared_ptr<xmlSchema>(xmlSchemaParse(parser.get()), xmlSchemaFree);
}

// The schema's verdict on the document: empty when valid, else libxml2's messages.
std::string SchemaErrors(xmlSchemaPtr schema, xmlDocPtr doc) {
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> valid(xmlSchemaNewValidCtxt(schema),
                                                                                 xmlSchemaFreeValidCtxt);
    std::string errors;
    // Messages are appended with no separator, and a null message becomes "?".
    xmlSchemaSetValidStructuredErrors(
        valid.get(), [](void* out, xmlErrorPtr e) { *static_cast<std::string*>(out) += e->message ? e->message : "?"; },
        &errors);
    const int result = xmlSchemaValidateDoc(valid.get(), doc);
    // Any nonzero result counts as invalid; "invalid" covers a failure that produced no message.
    return result == 0 ? std::string() : errors.empty() ? "invalid" : errors;
}

std::string Hex(const std::string& bytes, bool upper) {
    std::string out;
    // Each byte becomes two hex digits, for example byte 0x0A gives "0a" or "0A".
    for (unsigned char b : bytes) out += plat::Format(upper ? "%02X" : "%02x", b);
    return out;
}

// A build of a few notes per company in January 2026 into the folder.
demo::Options SmallBuild(const std::string& folder, int notesPerCompany) {
    demo::Options o;
    o.folder = folder;
    o.year = 2026;
    o.month = 1;
    o.notesPerCompany = notesPerCompany;
    return o;
}

// The files a build writes, with the ERP database named so.
std::vector<std::string> FilesOfABuild(const std::string& kova) {
    std::vector<std::string> files = {"AC_Demonstracao_Lantero.pem",
                                      "Certificado_Demonstracao_07539168000119.pfx",
                                      "Certificado_Demonstracao_18456392000163.pfx",
                                      kova + ".sqlite",
                                      "QOR_Demonstracao.json",
                                      "SEFAZ_Demonstracao.tsv",
                                      "Velquarine_NFCe_Lantero.sqlite",
                                      "contingencias_planejadas.txt",
                                      "divergencias_planejadas.txt",
                                      "Demonstracao.lock"};
    // The list is sorted before it is compared with the folder's listing.
    std::sort(files.begin(), files.end());
    return files;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // Only the permission bits are kept. A failed stat gives 0, so a missing file fails the 0600
    // checks.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST(DemoDbCommandLine, OptionsAndRefusals) {
    const auto o = demo::ParseCommandLine(
        {"--out", "/tmp/x", "--month", "2026-01", "--notes", "50000", "--kova", "LOJA_1", "--if-missing", "--program", "/p"});
    EXPECT_EQ(o.folder, "/tmp/x");
    EXPECT_EQ(o.year, 2026);
    EXPECT_EQ(o.month, 1);
    EXPECT_EQ(o.notesPerCompany, 50000);
    EXPECT_EQ(o.kova, "LOJA_1");
    EXPECT_EQ(o.programFolder, "/p");
    EXPECT_TRUE(o.onlyWhenMissing);
    EXPECT_FALSE(o.consistent);
    EXPECT_TRUE(demo::ParseCommandLine({"--consistent", "--out", "x"}).consistent);
    const auto d = demo::ParseCommandLine({"--out", "demo"});
    EXPECT_EQ(d.notesPerCompany, 200);
    EXPECT_EQ(d.kova, "KOVA_DEMO");
    // The default year is only checked to be plausible, not pinned.
    EXPECT_GT(d.year, 2000);
    EXPECT_EQ(d.programFolder, "");
    EXPECT_FALSE(d.onlyWhenMissing);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{}, "Informe a pasta de saída (--out)."},
        {{"--out"}, "Falta o valor de --out"},
        {{"--out", "x", "--program"}, "Falta o valor de --program"},
        {{"--out", "x", "--month", "2026-13"}, "Mês inválido: 2026-13"},
        {{"--out", "x", "--month", "jan"}, "Mês inválido: jan"},
        {{"--out", "x", "--notes", "0"}, "Valor inválido para --notes: 0"},
        {{"--out", "x", "--notes", "-5"}, "Valor inválido para --notes: -5"},
        {{"--out", "x", "--kova", "../x"}, "Nome de banco inválido: ../x"},
        {{"--out", "x", "--saida", "y"}, "Opção desconhecida: --saida"},
    };
    for (const auto& r : refused) {
        const std::string message = Message([&] { demo::ParseCommandLine(r.args); });
        // Only the prefix is compared, so a refusal may carry more text after the expected
        // message.
        EXPECT_EQ(message.substr(0, std::string(r.message).size()), r.message) << message;
    }
}

TEST_F(DemoDbTest, SummaryOfTheMonth) {
    // Twice the per-company numbers: 68 authorised is 2 × 34, and 4 contingency and 4 error are 2
    // × 2 each.
    EXPECT_EQ(summary_->notes, 80);
    EXPECT_EQ(summary_->authorised, 68);
    EXPECT_EQ(summary_->authorisedAfterContingency, 4);
    EXPECT_EQ(summary_->contingency, 4);
    EXPECT_EQ(summary_->error, 4);
    EXPECT_EQ(summary_->cancelled, 4);
    EXPECT_EQ(summary_->deadLocal, 8);
    EXPECT_EQ(summary_->deadCloud, 3);
    EXPECT_EQ(summary_->erpAbsent, 6);
    EXPECT_EQ(summary_->erpContingency, 8);
    EXPECT_EQ(plat::ExtractFileName(summary_->erpFile), "KOVA_DEMO.sqlite");
    EXPECT_TRUE(summary_->built);
    EXPECT_EQ(plat::ListFiles(folder_->Path()), FilesOfABuild("KOVA_DEMO"));
    // a PFX holds a private key, the local database the certificates' passwords and the cloud's
    // data the client secret: owner only; the point of sale's file holds no secret
    ASSERT_EQ(summary_->certificateFiles.size(), 2u);
    // The secret-bearing files are owner-only (0600), while the ERP file stays readable by all
    // (0644).
    for (const auto& file : summary_->certificateFiles) EXPECT_EQ(ModeOf(file), 0600u) << file;
    EXPECT_EQ(ModeOf(summary_->localFile), 0600u);
    EXPECT_EQ(ModeOf(summary_->cloudFile), 0600u);
    EXPECT_EQ(ModeOf(summary_->erpFile), 0644u);
    EXPECT_EQ(summary_->certificateFiles[0], demo::CertificateFile(folder_->Path(), demo::Companies()[0]));
    // No program folder was named in this build, so no certificate was copied into one.
    EXPECT_TRUE(summary_->programCertificateFiles.empty());  // no program folder named
    // the cloud's notes load in the loopback cloud, all in production; the planted divergences read back
    const fakes::DadosNuvem nuvem = fakes::QorCloud::LerDados(summary_->cloudFile);
    EXPECT_EQ(static_cast<int64_t>(nuvem.notas.size()), summary_->cloudNotes);
    EXPECT_GT(summary_->cloudNotes, 0);
    for (const auto& n : nuvem.notas) EXPECT_EQ(n.ambiente, "taProducao");
    EXPECT_GT(summary_->planned, 0);
    // The planted divergences read back from their file match the count the summary reports.
    EXPECT_EQ(static_cast<int64_t>(demo::LerDivergencias(summary_->plannedFile).size()), summary_->planned);
}

// Each certificate opens with the password of its company row, carries that company's CNPJ in
// the subject and in the ICP-Brasil otherName, and was issued by the demonstration authority.
TEST_F(DemoDbTest, EachCompanyHasItsOwnCertificate) {
    const std::string authority = plat::ReadFileBytes(summary_->authorityFile);
    EXPECT_TRUE(plat::StartsWith(authority, "-----BEGIN CERTIFICATE-----")) << authority;
    for (std::size_t i = 0; i < demo::Companies().size(); ++i) {
        const demo::Company& company = demo::Companies()[i];
        SCOPED_TRACE(company.fantasia);
        // Stored ids are normalized before lookup. The next test shows a braced upper-case id
        // becoming unbraced lower case.
        const auto empresa = dao_->Empresa()->Buscar(plat::NormalizeCompanyId(company.id));
        ASSERT_TRUE(empresa.has_value());
        EXPECT_EQ(empresa->CertificadoSenha(), company.certificatePassword);

        const std::string pfx = plat::ReadFileBytes(summary_->certificateFiles[i]);
        TDFeSSL ssl;
        ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL).DadosPFX(pfx).Senha(empresa->CertificadoSenha());
        ssl.CarregarCertificado();
        EXPECT_EQ(ssl.CertCNPJ(), company.cnpj);
        EXPECT_EQ(ssl.CertRazaoSocial(), company.certificateHolder);
        EXPECT_EQ(ssl.CertCertificadora(), "AC DEMONSTRACAO LANTERO");
        // The certificate must be valid from before February 1 and must not have expired by the
        // time the test runs.
        EXPECT_GT(ssl.CertDataVenc(), plat::Now());
        EXPECT_LT(ssl.DadosCertificado().DataInicioValidade(), Inicio());
        EXPECT_NO_THROW(ssl.ValidarCNPJCertificado(empresa->NumDocumento()));
        const auto contents = sefaz::sec::LoadPkcs12(pfx, company.certificatePassword);
        EXPECT_EQ(sefaz::sec::CnpjFromIcpBrasilOtherName(contents.cert.get()), company.cnpj);

        // another company's root is refused
        const std::string other = demo::Companies()[1 - i].cnpj;
        EXPECT_THROW(ssl.ValidarCNPJCertificado(other), EIbiraDFeException);
        // the wrong password opens nothing
        TDFeSSL wrong;
        wrong.SSLCryptLib(TSSLCryptLib::cryOpenSSL).DadosPFX(pfx).Senha("1234");
        // A wrong password must make loading raise, not yield an empty certificate.
        EXPECT_THROW(wrong.CarregarCertificado(), EIbiraDFeException);
    }
}

TEST_F(DemoDbTest, CompaniesAndTheirMonthThroughTheProgramsDataAccess) {
    const auto empresas = dao_->Empresa()->Listar();
    ASSERT_EQ(empresas.size(), 2u);
    // This pins the written form of the id so the normalized comparison on the next line means
    // something.
    EXPECT_EQ(demo::Companies()[0].id, "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}");  // written braced, upper case
    EXPECT_EQ(empresas[0].Id(), "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
    EXPECT_EQ(empresas[1].Nome(), "Mercadinho São João Eireli");

    for (const auto& empresa : empresas) {
        auto notas = dao_->IdEmpresa(empresa.Id())->NotaEletronica();
        const auto mes = notas->ListarPeriodo(Inicio(), Fim());
        // Each company has 40 notes. The first is at midnight on February 1 and the last at
        // 23:59:59 on the 28th, so both ends of the period are inclusive.
        ASSERT_EQ(mes.size(), 40u) << empresa.Nome();
        EXPECT_EQ(mes.front().DataEmissao(), plat::EncodeDateTime(2026, 2, 1, 0, 0, 0, 0));
        EXPECT_EQ(mes.back().DataEmissao(), plat::EncodeDateTime(2026, 2, 28, 23, 59, 59, 0));
        // Single-day periods just outside the month must list nothing.
        EXPECT_TRUE(notas->ListarPeriodo(plat::EncodeDate(2026, 1, 31), plat::EncodeDate(2026, 1, 31)).empty());
        EXPECT_TRUE(notas->ListarPeriodo(plat::EncodeDate(2026, 3, 1), plat::EncodeDate(2026, 3, 1)).empty());
        // Of the 34 authorised notes, 2 were authorised after contingency.
        EXPECT_EQ(notas->ListarAutorizadas(Inicio(), Fim()).size(), 34u);
        EXPECT_EQ(notas->ListarAutorizadasComContingencia(Inicio(), Fim()).size(), 2u);
        // Two pending contingency notes and two error notes; the first is in contingency and the
        // second in error.
        const auto pendentes = notas->ListarContingenciasPendentes(taProducao, Inicio(), Fim());
        ASSERT_EQ(pendentes.size(), 4u);
        EXPECT_EQ(pendentes[0].Situacao(), snContingencia);
        EXPECT_EQ(pendentes[1].Situacao(), snErro);
        EXPECT_TRUE(notas->ListarContingenciasPendentes(taHomologacao, Inicio(), Fim()).empty());
        // notes 7 and 13 were first tried online: their rows keep that key; 27 and 33 were
        // issued offline from the start
        for (std::size_t k = 0; k < pendentes.size(); ++k) {
            const auto& p = pendentes[k];
            SCOPED_TRACE(p.NumeroNota());
            EXPECT_EQ(ExtrairTipoEmissaoChave(p.ChaveContingencia()), 9);
            // For the first two pending notes the rows keep the online key (emission type 1). From
            // index 2 on, the key is the contingency key itself (type 9).
            EXPECT_EQ(p.ChaveEletronica() == p.ChaveContingencia(), k >= 2);
            EXPECT_EQ(ExtrairTipoEmissaoChave(p.ChaveEletronica()), k >= 2 ? 9 : 1);
            // Both keys share their first 34 characters, so they name the same note and differ
            // only after that point.
            EXPECT_EQ(p.ChaveEletronica().substr(0, 34), p.ChaveContingencia().substr(0, 34));  // same note
        }

        std::map<TNFCeSituacaoNotaEletronica, int> situacoes;
        for (const auto& n : mes) ++situacoes[n.Situacao()];
        // 34 + 2 + 2 + 2 = 40 notes, one entry per situation.
        EXPECT_EQ(situacoes, (std::map<TNFCeSituacaoNotaEletronica, int>{
                                 {snAutorizada, 34}, {snCancelada, 2}, {snErro, 2}, {snContingencia, 2}}));
    }

    // dead messages: the waiting contingency notes locally, some authorised ones for the cloud
    auto mortas = dao_->IdEmpresa(empresas[0].Id())->MensagemMorta()->Tipo(tmLocal);
    // The expectations show that Tipo sets the type on the same object, and that selecting the
    // second company through the shared factory changes what mortas counts. So 4 local and 1 cloud
    // for the first company, then 2 cloud for the second.
    EXPECT_EQ(mortas->Quantidade(), 4);
    EXPECT_EQ(mortas->Tipo(tmCloud)->Quantidade(), 1);
    dao_->IdEmpresa(empresas[1].Id())->MensagemMorta();
    EXPECT_EQ(mortas->Quantidade(), 2);
    EXPECT_EQ(mortas->ListarNotas().size(), 1u);  // the other one is no JSON
    const auto local = mortas->Tipo(tmLocal)->ListarNotas();
    ASSERT_EQ(local.size(), 4u);
    // Note 7 was first tried online, so its two keys differ; note 27 was issued offline, so they
    // are equal.
    EXPECT_NE(local[0].ChaveContingencia(), local[0].ChaveEletronica());  // note 7, first tried online
    EXPECT_EQ(local[2].ChaveContingencia(), local[2].ChaveEletronica());  // note 27
}

TEST_F(DemoDbTest, EveryNoteHasItsNfceXml) {
    for (const auto& company : demo::Companies()) {
        auto notas = dao_->IdEmpresa(plat::NormalizeCompanyId(company.id))->NotaEletronica();
        const auto autorizadas = notas->ListarAutorizadasComContingencia(Inicio(), Fim());
        const auto pendentes = notas->ListarContingenciasPendentes(taProducao, Inicio(), Fim());
        std::map<std::string, std::string> protocolo;
        // Only notes listed as authorised after contingency have a protocol to compare below.
        for (const auto& n : autorizadas) protocolo[n.ChaveEletronica()] = n.Protocolo();

        for (const auto& nota : notas->ListarPeriodo(Inicio(), Fim())) {
            const std::string& chave = nota.ChaveEletronica();
            SCOPED_TRACE(chave);
            ASSERT_TRUE(ValidarChave(chave));
            EXPECT_EQ(ExtrairCNPJCPFChave(chave), company.cnpj);
            EXPECT_EQ(ExtrairModeloChave(chave), "65");
            // The kind of each note follows from its number alone, which is how contingency notes
            // are picked here.
            const demo::NoteKind kind = demo::KindOfNote(static_cast<int>(nota.NumeroNota()));
            const bool contingency = kind == demo::NoteKind::Contingency || kind == demo::NoteKind::Error ||
                                     kind == demo::NoteKind::AuthorisedAfterContingency;
            EXPECT_EQ(nota.ChaveContingencia().empty(), !contingency);
            // the key the XML carries: the contingency key of a contingency note
            const std::string chaveXml = contingency ? nota.ChaveContingencia() : chave;
            ASSERT_TRUE(ValidarChave(chaveXml));
            EXPECT_EQ(ExtrairTipoEmissaoChave(chaveXml), contingency ? 9 : 1);

            const Xml xml(notas->XmlContent(chave));
            ASSERT_TRUE(xml.Ok());
            // Authorised and cancelled notes are stored inside the nfeProc envelope; the others
            // are a bare NFe.
            const bool processed = nota.Situacao() == snAutorizada || nota.Situacao() == snCancelada;
            EXPECT_EQ(xml.Root(), processed ? "nfeProc" : "NFe");
            const std::string nfe = processed ? "/n:nfeProc/n:NFe" : "/n:NFe";
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/@Id"), "NFe" + chaveXml);
            // NumeroNota is floating point, so "%.0f" gives "7" for 7.0.
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:ide/n:nNF"), plat::Format("%.0f", nota.NumeroNota()));
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:ide/n:tpEmis"), contingency ? "9" : "1");
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:emit/n:xNome"), company.nome);
            // Compared as numbers, so "10.50" in the XML equals 10.5.
            EXPECT_EQ(std::stod(xml.Text(nfe + "/n:infNFe/n:total/n:ICMSTot/n:vNF")), nota.ValorTotal());

            // the signature's digest is the digest of infNFe, and the QR code is made from it
            const std::string digest = xml.Text(nfe + "/ds:Signature/ds:SignedInfo/ds:Reference/ds:DigestValue");
            // DigestValue must equal this test's own canonical SHA-1 of infNFe.
            EXPECT_EQ(digest, xml.Digest(xml.Node(nfe + "/n:infNFe")));
            const std::string qr = xml.Text(nfe + "/n:infNFeSupl/n:qrCode");
            const std::size_t at = qr.find("?p=");
            ASSERT_NE(at, std::string::npos) << qr;
            const std::string p = qr.substr(at + 3);
            // The round trip through stoi drops leading zeros, so "000001" becomes "1".
            const std::string idCsc = std::to_string(std::stoi(company.cscId));
            std::string expected = chaveXml + "|2|1|";
            if (contingency) {
                // offline: day, total and the digest's characters in hexadecimal (lower case in SP and PR)
                expected += plat::FormatDateTime("dd", nota.DataEmissao()) + "|" +
                            xml.Text(nfe + "/n:infNFe/n:total/n:ICMSTot/n:vNF") + "|" + Hex(digest, false) + "|";
            }
            expected += idCsc;
            // The hash is SHA-1 of the parameters with the company's CSC appended, in upper-case
            // hex, and it follows one more "|".
            EXPECT_EQ(p, expected + "|" + Hex(plat::Sha1(expected + company.csc), true));
            if (processed) {
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:chNFe"), chaveXml);
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:cStat"), "100");
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:digVal"), digest);
                // Protocols are checked only for notes present in the authorised-after-contingency
                // map.
                if (protocolo.count(chave)) {
                    EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), protocolo[chave]);
                }
            }
        }
        EXPECT_EQ(pendentes.size(), 4u);
    }
}

// What the program's export writes: every note verifies with xmlsec1 against the demonstration
// authority, an authorised (or cancelled) note follows procNFe_v4.00.xsd and a pending
// contingency note nfe_v4.00.xsd. No note is planted invalid.
TEST_F(DemoDbTest, EveryExportedNoteVerifiesWithXmlsecAndFollowsTheSchemaOfItsRoot) {
    // Both schemas are parsed once; each exported file is checked against the one matching its
    // root.
    const auto proc = Schema("procNFe_v4.00.xsd"), bare = Schema("nfe_v4.00.xsd");
    ASSERT_TRUE(proc && bare);
    auto controller = TZarpelController::New();
    const std::string out = fakes::NewScratchFolder("exported");
    std::vector<std::string> files;
    std::map<std::string, int> roots;
    for (const auto& company : demo::Companies()) {
        const std::string zipFile = out + company.cnpj + ".zip";
        controller->Service()
            ->DownloadXml()
            ->IdEmpresa(plat::NormalizeCompanyId(company.id))
            ->DataInicio(Inicio())
            ->DataFim(Fim())
            ->FileName(zipFile)
            ->Executar();
        const plat::ZipReader zip = plat::ZipReader::FromFile(zipFile);
        const auto names = zip.EntryNames();
        // Each company's export holds one file per note of the month, 40 in all.
        ASSERT_EQ(names.size(), 40u);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string text = zip.Read(name);
            const Xml xml(text);
            ASSERT_TRUE(xml.Ok());
            ++roots[xml.Root()];
            EXPECT_EQ(SchemaErrors(xml.Root() == "nfeProc" ? proc.get() : bare.get(), xml.Doc()), "");
            // Entries are written flat under the scratch folder so xmlsec1 gets one path per note.
            files.push_back(out + plat::ExtractFileName(name));
            plat::WriteFileAtomic(files.back(), text);
        }
    }
    // Per company, 36 = 34 authorised + 2 cancelled are enveloped and 4 pending are bare.
    EXPECT_EQ(roots, (std::map<std::string, int>{{"nfeProc", 2 * 36}, {"NFe", 2 * 4}}));

    // --id-attr declares infNFe's Id as an ID so "#NFe…" references resolve. Only the
    // demonstration authority is trusted.
    std::vector<std::string> command = {"xmlsec1", "--verify", "--trusted-pem", summary_->authorityFile, "--id-attr:Id",
                                        "http://www.portalfiscal.inf.br/nfe:infNFe"};
    command.insert(command.end(), files.begin(), files.end());
    const fakes::CommandResult r = fakes::RunCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int verified = 0;
    // Counts the lines reporting one of one references valid. That count must equal the number of
    // files, so every file verified.
    for (std::size_t p = r.output.find("SignedInfo References (ok/all): 1/1"); p != std::string::npos;
         p = r.output.find("SignedInfo References (ok/all): 1/1", p + 1))
        ++verified;
    EXPECT_EQ(verified, static_cast<int>(files.size())) << r.output;
}

TEST_F(DemoDbTest, ErpHoldsNotesTheLocalBaseLacksAndTheContingencySalesUnderTheirContingencyKey) {
    // The second company's ERP data is the one the build gives missing notes.
    const auto& company = demo::Companies()[1];
    const std::string id = plat::NormalizeCompanyId(company.id);
    auto erp = dao_->IdEmpresa(id)->ERP()->Banco("KOVA_DEMO");
    const auto ausentes = erp->ListarAusentes(taProducao, company.cnpj, Inicio(), Fim());
    // notes 7 and 13, whose rows keep the key first tried online, then the notes only the ERP has
    ASSERT_EQ(ausentes.size(), 5u);
    EXPECT_EQ(ausentes[0].NumeroNota(), 7);
    EXPECT_EQ(ausentes[1].NumeroNota(), 13);
    EXPECT_TRUE(ausentes[2].Cancelada());  // its second row is cancelled
    EXPECT_FALSE(ausentes[4].Cancelada());
    // This note is kept without its envelope, so the ERP has no XML for it.
    EXPECT_EQ(erp->Xml(ausentes[3].ChaveEletronica()), "");  // kept without its envelope
    const Xml processed(erp->Xml(ausentes[4].ChaveEletronica()));
    ASSERT_TRUE(processed.Ok());
    EXPECT_EQ(processed.Text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), ausentes[4].Protocolo());
    EXPECT_EQ(processed.Text("/n:nfeProc/n:NFe/n:infNFe/n:ide/n:nNF"), plat::Format("%.0f", ausentes[4].NumeroNota()));
    // No listed key exists in the local database.
    for (const auto& n : ausentes) EXPECT_FALSE(dao_->NotaEletronica()->Existe(n.ChaveEletronica()));
    // in homologation every ERP note of the CNPJ is missing: 4 kept, 4 contingency sales, 3 absent
    EXPECT_EQ(erp->ListarAusentes(taHomologacao, company.cnpj, Inicio(), Fim()).size(), 4u + 4u + 3u);

    // the sale of each pending contingency note carries the contingency key and its signed XML
    auto kova = plat::db::NewSqliteConnection(plat::JoinPath(folder_->Path(), "KOVA_DEMO.sqlite"));
    auto notas = dao_->IdEmpresa(id)->NotaEletronica();
    for (const auto& nota : notas->ListarContingenciasPendentes(taProducao, Inicio(), Fim())) {
        SCOPED_TRACE(nota.NumeroNota());
        auto q = kova->NewQuery();
        // substring(SefazKey, 7, 14) takes 14 characters from the 1-based position 7, the same
        // span c.chave.substr(6, 14) takes below.
        q->Add("select SefazKey, Xml from SaleCustody where NumberNote = :n and substring(SefazKey, 7, 14) = :cnpj")
            .ParamFloat("n", nota.NumeroNota())
            .ParamText("cnpj", company.cnpj);
        auto ds = q->Open();
        // Exactly one sale must match: one row, then end of data.
        ASSERT_FALSE(ds->Eof());
        EXPECT_EQ(ds->FieldByName("SefazKey").AsString(), nota.ChaveContingencia());
        // The sale's XML must be byte-for-byte the signed XML stored locally for the note.
        EXPECT_EQ(ds->FieldByName("Xml").AsString(), notas->XmlContent(nota.ChaveEletronica()));
        ds->Next();
        EXPECT_TRUE(ds->Eof());
    }
    kova->Close();
}

// Every pending contingency note of both companies is listed with its two keys; the authority's
// file knows the access key of those first tried online that wait for the resolution, under
// protocols no note of the month has, and nothing else.
TEST_F(DemoDbTest, PendingContingencyNotesAndWhatTheAuthorityKnowsOfThem) {
    // Keyed by access key, so the file's list can be matched note by note.
    std::map<std::string, TZarpelModeloNotaEletronica> pendentes;
    for (const auto& company : demo::Companies())
        for (auto& n : dao_->IdEmpresa(plat::NormalizeCompanyId(company.id))
                           ->NotaEletronica()
                           ->ListarContingenciasPendentes(taProducao, Inicio(), Fim()))
            pendentes.emplace(n.ChaveEletronica(), n);
    const auto lista = demo::LerContingencias(summary_->contingencyFile);
    // The file lists exactly as many notes as are pending in both companies.
    ASSERT_EQ(lista.size(), pendentes.size());
    EXPECT_EQ(lista.size(), 8u);
    std::map<std::string, std::string> autorizadas;  // access key -> protocol
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const demo::ContingenciaPlanejada& c = lista[i];
        SCOPED_TRACE(c.chave);
        if (i > 0) {
            // Keys must be strictly ascending, which also rules out duplicates.
            EXPECT_LT(lista[i - 1].chave, c.chave);
        }
        const auto it = pendentes.find(c.chave);
        ASSERT_NE(it, pendentes.end());
        EXPECT_EQ(c.contingencia, it->second.ChaveContingencia());
        EXPECT_EQ(c.numero, static_cast<int64_t>(it->second.NumeroNota()));
        EXPECT_EQ(c.cnpj, c.chave.substr(6, 14));
        // A note counts as at the authority only if it was first tried online (its keys differ)
        // and is still in contingency. Error notes are excluded.
        EXPECT_EQ(c.naSefaz, c.chave != c.contingencia && it->second.Situacao() == snContingencia);
        EXPECT_EQ(c.protocolo.empty(), !c.naSefaz);
        if (c.naSefaz) autorizadas[c.chave] = c.protocolo;
    }
    EXPECT_EQ(autorizadas.size(), 2u);  // note 7 of each company
    EXPECT_EQ(summary_->preAuthorised, 2);

    std::map<std::string, std::string> conhecidas;
    for (const auto& n : fakes::SefazAutorizadora::LerArquivoNotas(summary_->sefazFile)) {
        EXPECT_EQ(n.cStat, 100);
        EXPECT_FALSE(n.Cancelada());
        conhecidas[n.chave] = n.nProt;
    }
    // Map equality shows the authority's file knows exactly these keys under exactly these
    // protocols, and nothing else.
    EXPECT_EQ(conhecidas, autorizadas);
    auto local = plat::db::NewSqliteConnection(summary_->localFile);
    for (const auto& [chave, protocolo] : autorizadas) {
        EXPECT_EQ(protocolo.size(), 15u);
        auto q = local->NewQuery();
        q->Add("select count(*) from nfce_notaeletronica where protocolo = :p").ParamText("p", protocolo);
        // The protocol must not appear on any note in the local table, so it cannot be confused
        // with a real authorisation.
        EXPECT_EQ(q->Open()->FieldByIndex(0).AsInteger(), 0) << protocolo;
    }
    local->Close();
}

TEST(DemoDbBuild, RebuildingReplacesTheFiles) {
    testing_tmp::ScratchFolder folder;
    demo::Options o = SmallBuild(folder.Path(), 1);
    o.kova = "LOJA";
    demo::Build(o);
    // The first build's PFX is kept to show the rebuild issues new certificates.
    const std::string firstPfx = plat::ReadFileBytes(demo::CertificateFile(folder.Path(), demo::Companies()[0]));
    o.notesPerCompany = 3;
    const auto s = demo::Build(o);
    // 2 companies × 3 notes = 6.
    EXPECT_EQ(s.notes, 6);
    EXPECT_EQ(plat::ListFiles(folder.Path()), FilesOfABuild("LOJA"));
    // new keys for the new notes
    EXPECT_NE(plat::ReadFileBytes(s.certificateFiles[0]), firstPfx);
}

// The run script builds with --if-missing: a folder that holds the demonstration is left alone,
// one whose local file lacks the demonstration companies (or their certificates) is rebuilt.
TEST(DemoDbBuild, OnlyWhenMissingRebuildsAFolderWithoutTheDemonstration) {
    testing_tmp::ScratchFolder folder;
    demo::Options o = SmallBuild(folder.Path(), 2);
    o.onlyWhenMissing = true;
    // An empty folder does not hold the demonstration.
    EXPECT_FALSE(demo::HoldsDemonstration(o));
    EXPECT_TRUE(demo::Build(o).built);
    EXPECT_TRUE(demo::HoldsDemonstration(o));
    const std::string local = plat::JoinPath(folder.Path(), demo::kLocalFileName);
    const std::string before = plat::ReadFileBytes(local);
    o.notesPerCompany = 3;
    const demo::Summary kept = demo::Build(o);
    // With --if-missing and the demonstration already present, Build writes nothing. The new
    // notesPerCompany is ignored and the local file stays byte-for-byte the same.
    EXPECT_FALSE(kept.built);
    EXPECT_EQ(plat::ReadFileBytes(local), before);

    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"a file that is no database", [&] { plat::WriteFileAtomic(local, std::string(4096, 'x')); }},
        // as an earlier program left a missing file: the tables, but no company
        {"a database without the companies",
         [&] {
             auto db = plat::db::NewSqliteConnection(local);
             auto q = db->NewQuery();
             q->Add("delete from velquarine_empresa");
             q->ExecSQL();
             db->Close();
         }},
        {"a missing certificate", [&] { plat::DeleteFileIfExists(demo::CertificateFile(o.folder, demo::Companies()[1])); }},
        {"a missing cloud data file", [&] { plat::DeleteFileIfExists(plat::JoinPath(o.folder, demo::kCloudFileName)); }},
        {"a missing list of planted divergences",
         [&] { plat::DeleteFileIfExists(plat::JoinPath(o.folder, demo::kPlannedFileName)); }},
        {"a missing file of the authority's notes",
         [&] { plat::DeleteFileIfExists(plat::JoinPath(o.folder, demo::kSefazFileName)); }},
        {"a missing list of pending contingency notes",
         [&] { plat::DeleteFileIfExists(plat::JoinPath(o.folder, demo::kContingencyListFileName)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a folder rebuilt by the previous case, so only one part is missing at a
        // time.
        c.spoil();
        EXPECT_FALSE(demo::HoldsDemonstration(o));
        const demo::Summary rebuilt = demo::Build(o);
        EXPECT_TRUE(rebuilt.built);
        // 6 = 2 companies × 3 notes, the count set before the cases.
        EXPECT_EQ(rebuilt.notes, 6);
        EXPECT_TRUE(demo::HoldsDemonstration(o));
    }
}

// A folder another make_demo_db or demo_servicos holds is refused with one line, nothing written;
// a folder that already holds the demonstration needs no writing, so --if-missing leaves it as
// it is without asking for the lock.
TEST(DemoDbBuild, AFolderInUseIsNotWritten) {
    testing_tmp::ScratchFolder folder;
    demo::Options o = SmallBuild(folder.Path(), 1);
    const std::string refusal = "A pasta da demonstração " + folder.Path() +
                                " está em uso por outro demo_servicos ou make_demo_db: encerre-o ou use outra pasta.";
    {
        // While this lock is held, a second lock in the same process is refused with the one-line
        // message.
        const auto held = demo::LockFolder(folder.Path());
        EXPECT_EQ(Message([&] { demo::LockFolder(folder.Path()); }), refusal);
        for (bool onlyWhenMissing : {false, true}) {
            o.onlyWhenMissing = onlyWhenMissing;
            EXPECT_EQ(Message([&] { demo::Build(o); }), refusal) << onlyWhenMissing;
        }
        // Refused builds wrote nothing; only the lock file exists.
        EXPECT_EQ(plat::ListFiles(folder.Path()), std::vector<std::string>{demo::kLockFileName});
    }
    // The lock was released when held left scope, so a build now succeeds.
    EXPECT_TRUE(demo::Build(o).built);  // released
    const auto held = demo::LockFolder(folder.Path());
    o.onlyWhenMissing = true;
    // With the demonstration present, --if-missing returns without asking for the lock, so it
    // succeeds while the lock is held.
    EXPECT_FALSE(demo::Build(o).built);
    o.onlyWhenMissing = false;
    EXPECT_EQ(Message([&] { demo::Build(o); }), refusal);
}

// With a program folder named, each certificate is also put where that program's emitter
// preparation and certificate check look for the company's certificate, owner only.
TEST(DemoDbBuild, CertificatesGoWhereTheProgramLooksForThem) {
    testing_app::ProgramFolder program;
    demo::Options o = SmallBuild(program.Path(), 1);
    o.programFolder = program.Path();
    o.onlyWhenMissing = true;
    const demo::Summary s = demo::Build(o);
    ASSERT_EQ(s.programCertificateFiles.size(), demo::Companies().size());
    for (std::size_t i = 0; i < demo::Companies().size(); ++i) {
        const demo::Company& c = demo::Companies()[i];
        TZarpelModeloEmpresa empresa;
        // Only the CNPJ and state registration are set; they are what the certificate path is
        // derived from here.
        empresa.NumDocumento(c.cnpj).InscricaoEstadual(c.ie);
        EXPECT_EQ(s.programCertificateFiles[i], CaminhoCertificado(empresa));
        EXPECT_EQ(plat::ReadFileBytes(s.programCertificateFiles[i]), plat::ReadFileBytes(s.certificateFiles[i]));
        EXPECT_EQ(ModeOf(s.programCertificateFiles[i]), 0600u);
    }
    // put back in place when missing, even when the data is not rebuilt
    plat::DeleteFileIfExists(s.programCertificateFiles[1]);
    // With --if-missing the data is not rebuilt, yet the deleted certificate copy is written back.
    const demo::Summary again = demo::Build(o);
    EXPECT_FALSE(again.built);
    EXPECT_TRUE(plat::FileExists(s.programCertificateFiles[1]));
}

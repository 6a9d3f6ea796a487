// The demonstration database of make_demo_db, read back through the program's own data access,
// with its XML checked by libxml2: well-formed, keys that validate, the processed envelope of the
// authorised notes with the digest of their infNFe, and the official schemas.
#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <functional>
#include <map>
#include <memory>

#include "app/configuration.h"
#include "app/data/factory.h"
#include "nfe/model/chave_acesso.h"
#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/scratch_folder.h"
#include "tools/demo-db/demo_db.h"
#include "app/program_folder.h"
#include "local_db.h"

using testing_app::Message;

namespace {

// A parsed document and XPath over it, with the NF-e namespace as "n".
class Xml {
public:
    // NONET keeps the parser off the network, and NOERROR with NOWARNING keep libxml2 from
    // printing; text that does not parse leaves doc_ null, which Ok reports.
    explicit Xml(const std::string& text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "nota.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc) {}
    bool Ok() const { return doc_ != nullptr; }
    xmlDocPtr Doc() const { return doc_.get(); }
    // Dereferences the root element, so it needs a document that parsed.
    std::string Root() const { return reinterpret_cast<const char*>(xmlDocGetRootElement(doc_.get())->name); }

    xmlNodePtr Node(const std::string& path) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc_.get()),
                                                                            xmlXPathFreeContext);
        // The notes use the NF-e namespace as their default, and XPath 1.0 matches namespaced
        // elements only through a prefix, so every path here writes n:.
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
            xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx.get()), xmlXPathFreeObject);
        // The first node in document order, or null when the path matches nothing or fails to
        // evaluate. The node belongs to doc_ and lives as long as this object.
        if (!r || !r->nodesetval || r->nodesetval->nodeNr == 0) return nullptr;
        return r->nodesetval->nodeTab[0];
    }
    std::string Text(const std::string& path) const {
        xmlNodePtr n = Node(path);
        // A marker that keeps a missing node visible as a failed comparison rather than a crash.
        if (!n) return "<none>";
        // For an element this is all its descendant text, for an attribute its value; the copy
        // libxml2 allocates is freed at once.
        xmlChar* content = xmlNodeGetContent(n);
        std::string out = reinterpret_cast<const char*>(content);
        xmlFree(content);
        return out;
    }

    // SHA-1 of the inclusive canonical form of the element, as the NF-e signature digests infNFe.
    std::string Digest(xmlNodePtr element) const {
        xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
        // Inclusive canonicalization 1.0 without comments, limited by InSubtree to the element and
        // what lies under it.
        const int result = xmlC14NExecute(doc_.get(), &Xml::InSubtree, element, XML_C14N_1_0, nullptr, 0, buffer);
        const std::string canonical(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)),
                                    xmlOutputBufferGetSize(buffer));
        xmlOutputBufferClose(buffer);
        // A marker no base64 digest can equal, so a failed canonicalization fails the comparison.
        if (result < 0) return "<c14n failed>";
        // Base64 of the SHA-1 value, the form that digVal and DigestValue carry.
        return plat::Base64Encode(plat::Sha1(canonical));
    }

private:
    static int InSubtree(void* top, xmlNodePtr node, xmlNodePtr parent) {
        // A namespace node, or a null one, is judged by the parent it is passed with; any other
        // node is visible when it or one of its ancestors is the top element.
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
    static void SetUpTestSuite() {
        // Raw statics because the data is built once for the whole suite and freed in
        // TearDownTestSuite; every test then reads the same files.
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
        // Each test points the program's configuration at the local base just built, and at
        // KOVA_DEMO, the alias under which Build wrote the ERP base.
        program_.Config(plat::Format(R"({"DatabaseSQLiteFile": "%s", "DatabaseAliasKova": "KOVA_DEMO"})", summary_->localFile));
    }

    static plat::TDateTime Inicio() { return plat::EncodeDate(2026, 2, 1); }
    // A date with no time: the listings below still find the note issued at 23:59:59 on the 28th,
    // so the end day counts whole.
    static plat::TDateTime Fim() { return plat::EncodeDate(2026, 2, 28); }

    static testing_tmp::ScratchFolder* folder_;
    static demo::Summary* summary_;
    testing_app::ProgramFolder program_;
    std::shared_ptr<IZarpelComponents> components_ = TZarpelComponents::New();
    std::shared_ptr<IZarpelDAOFactory> dao_ = NewDAOFactory(components_);
};

testing_tmp::ScratchFolder* DemoDbTest::folder_ = nullptr;
demo::Summary* DemoDbTest::summary_ = nullptr;

}  // namespace

TEST(DemoDbCommandLine, OptionsAndRefusals) {
    // A month given as year-month sets both year and month.
    const auto o = demo::ParseCommandLine({"--out", "/tmp/x", "--month", "2026-01", "--notes", "50000", "--kova", "LOJA_1"});
    EXPECT_EQ(o.folder, "/tmp/x");
    EXPECT_EQ(o.year, 2026);
    EXPECT_EQ(o.month, 1);
    EXPECT_EQ(o.notesPerCompany, 50000);
    EXPECT_EQ(o.kova, "LOJA_1");
    const auto d = demo::ParseCommandLine({"--out", "demo"});
    // Without options: 200 notes per company and the KOVA_DEMO name.
    EXPECT_EQ(d.notesPerCompany, 200);
    EXPECT_EQ(d.kova, "KOVA_DEMO");
    EXPECT_GT(d.year, 2000);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{}, "Informe a pasta de saída (--out)."},
        {{"--out"}, "Falta o valor de --out"},
        {{"--out", "x", "--month", "2026-13"}, "Mês inválido: 2026-13"},
        {{"--out", "x", "--month", "jan"}, "Mês inválido: jan"},
        {{"--out", "x", "--notes", "0"}, "Valor inválido para --notes: 0"},
        {{"--out", "x", "--notes", "-5"}, "Valor inválido para --notes: -5"},
        {{"--out", "x", "--kova", "../x"}, "Nome de banco inválido: ../x"},
        {{"--out", "x", "--saida", "y"}, "Opção desconhecida: --saida"},
    };
    for (const auto& r : refused) {
        const std::string message = Message([&] { demo::ParseCommandLine(r.args); });
        // Each refusal is checked by its opening text only, so a message may go on after it.
        EXPECT_EQ(message.substr(0, std::string(r.message).size()), r.message) << message;
    }
}

TEST_F(DemoDbTest, SummaryOfTheMonth) {
    // 2 companies × 40 notes. The 68 authorised include the 4 authorised after contingency, so 68
    // + 4 contingency + 4 error + 4 cancelled = 80.
    EXPECT_EQ(summary_->notes, 80);
    EXPECT_EQ(summary_->authorised, 68);
    EXPECT_EQ(summary_->authorisedAfterContingency, 4);
    EXPECT_EQ(summary_->contingency, 4);
    EXPECT_EQ(summary_->error, 4);
    EXPECT_EQ(summary_->cancelled, 4);
    EXPECT_EQ(summary_->deadLocal, 8);
    EXPECT_EQ(summary_->deadCloud, 3);
    EXPECT_EQ(summary_->erpAbsent, 6);
    EXPECT_EQ(plat::ExtractFileName(summary_->erpFile), "KOVA_DEMO.sqlite");
    // No file ending in .tmp may be left in the output folder.
    for (const auto& f : plat::ListFiles(folder_->Path())) EXPECT_FALSE(plat::EndsWith(f, ".tmp")) << f;
}

TEST_F(DemoDbTest, CompaniesAndTheirMonthThroughTheProgramsDataAccess) {
    const auto empresas = dao_->Empresa()->Listar();
    ASSERT_EQ(empresas.size(), 2u);
    EXPECT_EQ(demo::Companies()[0].id, "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}");  // stored braced, upper case
    // The listing gives the same id unbraced and in lower case.
    EXPECT_EQ(empresas[0].Id(), "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
    EXPECT_EQ(empresas[1].Nome(), "Mercadinho São João Eireli");

    for (const auto& empresa : empresas) {
        auto notas = dao_->IdEmpresa(empresa.Id())->NotaEletronica();
        const auto mes = notas->ListarPeriodo(Inicio(), Fim());
        ASSERT_EQ(mes.size(), 40u) << empresa.Nome();
        // The 40 notes span the whole month, from midnight of the 1st to the last second of the
        // 28th.
        EXPECT_EQ(mes.front().DataEmissao(), plat::EncodeDateTime(2026, 2, 1, 0, 0, 0, 0));
        EXPECT_EQ(mes.back().DataEmissao(), plat::EncodeDateTime(2026, 2, 28, 23, 59, 59, 0));
        EXPECT_TRUE(notas->ListarPeriodo(plat::EncodeDate(2026, 1, 31), plat::EncodeDate(2026, 1, 31)).empty());
        EXPECT_TRUE(notas->ListarPeriodo(plat::EncodeDate(2026, 3, 1), plat::EncodeDate(2026, 3, 1)).empty());
        // Per company: 34 authorised, 2 of which came after contingency, as the tally of
        // situations below also shows.
        EXPECT_EQ(notas->ListarAutorizadas(Inicio(), Fim()).size(), 34u);
        EXPECT_EQ(notas->ListarAutorizadasComContingencia(Inicio(), Fim()).size(), 2u);
        // The 4 pending in production are the 2 contingency notes and the 2 error notes,
        // contingency first; homologation has none.
        const auto pendentes = notas->ListarContingenciasPendentes(taProducao, Inicio(), Fim());
        ASSERT_EQ(pendentes.size(), 4u);
        EXPECT_EQ(pendentes[0].Situacao(), snContingencia);
        EXPECT_EQ(pendentes[1].Situacao(), snErro);
        EXPECT_TRUE(notas->ListarContingenciasPendentes(taHomologacao, Inicio(), Fim()).empty());

        std::map<TNFCeSituacaoNotaEletronica, int> situacoes;
        for (const auto& n : mes) ++situacoes[n.Situacao()];
        EXPECT_EQ(situacoes, (std::map<TNFCeSituacaoNotaEletronica, int>{
                                 {snAutorizada, 34}, {snCancelada, 2}, {snErro, 2}, {snContingencia, 2}}));
    }

    // dead messages: the waiting contingency notes locally, some authorised ones for the cloud
    auto mortas = dao_->IdEmpresa(empresas[0].Id())->MensagemMorta()->Tipo(tmLocal);
    EXPECT_EQ(mortas->Quantidade(), 4);
    // Tipo changes what mortas selects: it now counts the first company's cloud messages, 1 of the
    // 3 built.
    EXPECT_EQ(mortas->Tipo(tmCloud)->Quantidade(), 1);
    // Selecting the second company changes what mortas counts too, still cloud messages: the other
    // 2 of the 3.
    dao_->IdEmpresa(empresas[1].Id())->MensagemMorta();
    EXPECT_EQ(mortas->Quantidade(), 2);
    EXPECT_EQ(mortas->ListarNotas().size(), 1u);  // the other one is no JSON
    // Back to local messages, now of the second company: its 4 waiting contingency notes.
    const auto local = mortas->Tipo(tmLocal)->ListarNotas();
    ASSERT_EQ(local.size(), 4u);
    EXPECT_EQ(local[0].ChaveContingencia(), local[0].ChaveEletronica());
}

TEST_F(DemoDbTest, EveryNoteHasItsNfceXml) {
    for (const auto& company : demo::Companies()) {
        auto notas = dao_->IdEmpresa(plat::NormalizeCompanyId(company.id))->NotaEletronica();
        const auto autorizadas = notas->ListarAutorizadasComContingencia(Inicio(), Fim());
        const auto pendentes = notas->ListarContingenciasPendentes(taProducao, Inicio(), Fim());
        std::map<std::string, std::string> protocolo;
        // Protocols only of the authorised notes that passed through contingency, so nProt is
        // compared just for those.
        for (const auto& n : autorizadas) protocolo[n.ChaveEletronica()] = n.Protocolo();

        for (const auto& nota : notas->ListarPeriodo(Inicio(), Fim())) {
            const std::string& chave = nota.ChaveEletronica();
            SCOPED_TRACE(chave);
            ASSERT_TRUE(ValidarChave(chave));
            EXPECT_EQ(ExtrairCNPJCPFChave(chave), company.cnpj);
            EXPECT_EQ(ExtrairModeloChave(chave), "65");
            // The kind follows from the note's number; the three contingency kinds must show
            // issuing form 9 in both key and XML, the rest 1.
            const demo::NoteKind kind = demo::KindOfNote(static_cast<int>(nota.NumeroNota()));
            const bool contingency = kind == demo::NoteKind::Contingency || kind == demo::NoteKind::Error ||
                                     kind == demo::NoteKind::AuthorisedAfterContingency;
            EXPECT_EQ(ExtrairTipoEmissaoChave(chave), contingency ? 9 : 1);

            const Xml xml(notas->XmlContent(chave));
            ASSERT_TRUE(xml.Ok());
            // Authorised and cancelled notes are stored wrapped in nfeProc with their protocol,
            // the others as the bare NFe.
            const bool processed = nota.Situacao() == snAutorizada || nota.Situacao() == snCancelada;
            EXPECT_EQ(xml.Root(), processed ? "nfeProc" : "NFe");
            const std::string nfe = processed ? "/n:nfeProc/n:NFe" : "/n:NFe";
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/@Id"), "NFe" + chave);
            // The number is printed with no decimals, e.g. 17 becomes "17".
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:ide/n:nNF"), plat::Format("%.0f", nota.NumeroNota()));
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:ide/n:tpEmis"), contingency ? "9" : "1");
            EXPECT_EQ(xml.Text(nfe + "/n:infNFe/n:emit/n:xNome"), company.nome);
            // vNF is parsed and compared exactly with the stored total.
            EXPECT_EQ(std::stod(xml.Text(nfe + "/n:infNFe/n:total/n:ICMSTot/n:vNF")), nota.ValorTotal());
            EXPECT_NE(xml.Text(nfe + "/n:infNFeSupl/n:qrCode").find("?p=" + chave + "|2|1|"), std::string::npos);
            if (processed) {
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:chNFe"), chave);
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:cStat"), "100");
                // digVal must equal the digest recomputed from infNFe, which ties the protocol to
                // this very note text.
                EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:digVal"), xml.Digest(xml.Node(nfe + "/n:infNFe")));
                if (protocolo.count(chave)) {
                    EXPECT_EQ(xml.Text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), protocolo[chave]);
                }
            }
        }
        EXPECT_EQ(pendentes.size(), 4u);
    }
}

TEST_F(DemoDbTest, DocumentsFollowTheOfficialSchemasSaveTheSignature) {
    // Signing needs the company's certificate: a signature block of the right shape stands in
    // for it, so that everything else is checked against the layout.
    const std::string signature =
        R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>)"
        R"(<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>)"
        R"(<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/><Reference URI="#NFe%s">)"
        R"(<Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>)"
        R"(<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>)"
        R"(<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue>%s</DigestValue>)"
        R"(</Reference></SignedInfo><SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data>)"
        R"(<X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>)";
    // Loads an official schema from the source tree; a schema that fails to parse gives null,
    // which the assertion below catches.
    auto schema = [](const char* file) {
        const std::string path = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/" + file;
        std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
            xmlSchemaNewParserCtxt(path.c_str()), xmlSchemaFreeParserCtxt);
        return std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>(xmlSchemaParse(parser.get()), xmlSchemaFree);
    };
    const auto proc = schema("procNFe_v4.00.xsd"), nfe = schema("nfe_v4.00.xsd");
    ASSERT_TRUE(proc && nfe);

    for (const auto& company : demo::Companies()) {
        auto notas = dao_->IdEmpresa(company.id)->NotaEletronica();
        const auto mes = notas->ListarPeriodo(Inicio(), Fim());
        // Note n is taken as the n-th of the month's list: number 13 is mes[12].
        for (int numero : {1, 2, 3, 7, 13, 17}) {  // one of each kind, both forms of payment
            const auto& nota = mes[static_cast<std::size_t>(numero - 1)];
            std::string text = notas->XmlContent(nota.ChaveEletronica());
            const Xml parsed(text);
            const bool processed = parsed.Root() == "nfeProc";
            const std::string digest =
                parsed.Digest(parsed.Node(processed ? "/n:nfeProc/n:NFe/n:infNFe" : "/n:NFe/n:infNFe"));
            // The signature goes just before the first </NFe>, as the last child of NFe.
            const std::size_t end = text.find("</NFe>");
            ASSERT_NE(end, std::string::npos);
            // The key fills the Reference URI, which points at infNFe's Id NFe<key>, and the
            // digest of infNFe fills DigestValue.
            text.insert(end, plat::Format(signature, nota.ChaveEletronica(), digest));
            const Xml signedXml(text);
            std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> valid(
                xmlSchemaNewValidCtxt(processed ? proc.get() : nfe.get()), xmlSchemaFreeValidCtxt);
            // A no-op error handler keeps libxml2 from printing validation errors; the result
            // alone decides, 0 meaning valid.
            xmlSchemaSetValidStructuredErrors(valid.get(), [](void*, xmlErrorPtr) {}, nullptr);
            EXPECT_EQ(xmlSchemaValidateDoc(valid.get(), signedXml.Doc()), 0) << company.fantasia << " nota " << numero;
        }
    }
}

TEST_F(DemoDbTest, ErpHoldsNotesTheLocalBaseLacks) {
    const auto& company = demo::Companies()[1];
    // The ERP base of the second company, under its alias KOVA_DEMO.
    auto erp = dao_->IdEmpresa(plat::NormalizeCompanyId(company.id))->ERP()->Banco("KOVA_DEMO");
    // The ERP's production notes that the local base lacks: 3 for this company.
    const auto ausentes = erp->ListarAusentes(taProducao, company.cnpj, Inicio(), Fim());
    ASSERT_EQ(ausentes.size(), 3u);
    EXPECT_TRUE(ausentes[0].Cancelada());  // its second row is cancelled
    EXPECT_FALSE(ausentes[2].Cancelada());
    EXPECT_EQ(erp->Xml(ausentes[1].ChaveEletronica()), "");  // kept without its envelope
    const Xml processed(erp->Xml(ausentes[2].ChaveEletronica()));
    ASSERT_TRUE(processed.Ok());
    EXPECT_EQ(processed.Text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), ausentes[2].Protocolo());
    EXPECT_EQ(processed.Text("/n:nfeProc/n:NFe/n:infNFe/n:ide/n:nNF"), plat::Format("%.0f", ausentes[2].NumeroNota()));
    // Checked against the local base directly: none of the three keys is there.
    for (const auto& n : ausentes) EXPECT_FALSE(dao_->NotaEletronica()->Existe(n.ChaveEletronica()));
    // in homologation every ERP note of the CNPJ is missing
    EXPECT_EQ(erp->ListarAusentes(taHomologacao, company.cnpj, Inicio(), Fim()).size(), 3u + 4u);
}

TEST(DemoDbBuild, RebuildingReplacesTheFiles) {
    // Two builds into the same folder, with 1 and then 3 notes per company, under the name LOJA.
    testing_tmp::ScratchFolder folder;
    demo::Options o;
    o.folder = folder.Path();
    o.year = 2025;
    o.month = 12;
    o.notesPerCompany = 1;
    o.kova = "LOJA";
    demo::Build(o);
    o.notesPerCompany = 3;
    const auto s = demo::Build(o);
    // 3 notes × 2 companies: only the second build's notes count.
    EXPECT_EQ(s.notes, 6);
    // Only the two bases remain, the ERP named after kova and the local base, with nothing left
    // from the first build.
    EXPECT_EQ(plat::ListFiles(folder.Path()), (std::vector<std::string>{"LOJA.sqlite", "Velquarine_NFCe_Lantero.sqlite"}));
}

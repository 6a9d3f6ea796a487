// The NF-e clients, the product routing over them and the report service against the
// loopback service: one listing over both models, the filters each client keeps and
// resets, the correction letter's escaping, the routing by the key's model and the report
// requests without environment or token.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fakes/error_message.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;
using Nota = vq::TVelquarineModeloNotaEletronica;

namespace {
const std::string kNFe = std::string("/nfe/v1/empresa/") + kEmpresa + "/nfe";
const std::string kNFCe = std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce";
const std::string kChave55 = "35240512345678000190550010000001231000001234";
}  // namespace

// Fixture over CloudTest that fetches a token up front, so the report test's check that no
// Authorization header is sent shows the header is left out, not missing for lack of a token.
class NFeClients : public CloudTest {
protected:
    NFeClients() { client.GetToken(); }
    TVelquarineClientNFeNotaFiscal& Notas() { return client.NFe().NotaFiscal(); }
};

// List(true) asks for both models: the NFC-e route is queried first, and its note tagged meNFe is
// still read back as meNFCe, so the model comes from the route and not from the answer body.
TEST_F(NFeClients, BothModelsListTheNFCeNotesFirstWithTheSameFilters) {
    service.Roteirizar({"GET", kNFCe, {200, R"([{"RP": "1", "modelo": "meNFe"}])"}});
    service.Roteirizar({"GET", kNFe, {200, R"([{"RP": "2"}, {"RP": "3"}])"}});
    const auto notas = Notas()
                           .DataEmissaoInicio(plat::EncodeDate(2024, 3, 1))
                           .DataEmissaoFim(plat::EncodeDate(2024, 3, 31))
                           .Devolucao(true)
                           .List(true);
    // Resources() gives the recorded calls in order; devolucao reaches only the NF-e query, while
    // both dates go to both clients.
    const auto feitas = Resources();
    ASSERT_EQ(feitas.size(), 2u);
    EXPECT_EQ(feitas[0].path, kNFCe);
    EXPECT_EQ(feitas[0].query, "dataEmissaoInicio=2024-03-01&dataEmissaoFim=2024-03-31");  // no "devolucao" there
    EXPECT_EQ(feitas[1].path, kNFe);
    EXPECT_EQ(feitas[1].query, "dataEmissaoInicio=2024-03-01&dataEmissaoFim=2024-03-31&devolucao=true");
    // Three notes: the one NFC-e note, then the two NF-e notes, joined in request order, so index
    // 2 is the second NF-e note.
    ASSERT_EQ(notas.Count(), 3);
    EXPECT_EQ(notas[0].RP(), "1");
    EXPECT_EQ(notas[0].modelo(), vq::TVQModeloEmissao::meNFCe);
    EXPECT_EQ(notas[2].modelo(), vq::TVQModeloEmissao::meNFe);

    // Both clients' filters were consumed.
    service.Roteirizar({"GET", kNFCe, {200, "[]"}});
    service.Roteirizar({"GET", kNFe, {200, "[]"}});
    Notas().List(true);
    // Indices 2 and 3 are this second listing's NFC-e and NF-e calls; both queries are empty
    // because the first listing cleared every filter it used.
    EXPECT_EQ(Resources()[2].query, "");
    EXPECT_EQ(Resources()[3].query, "");
}

TEST_F(NFeClients, FiltersPassedOnWaitForTheNFCeListing) {
    service.Roteirizar({"GET", kNFe, {200, "[]"}});
    // List(false) queries NF-e only, but the setters also passed integrado and situacao to the
    // NFC-e client, which keeps them unused until a listing of both models.
    Notas().Integrado(false).AddSituacao(vq::TVQSituacaoNota::snAutorizada).List(false);
    EXPECT_EQ(Last().query, "integrado=false&situacao=snAutorizada");
    // The owned NFC-e client kept what the forwarding setters gave it, for the next listing
    // of both models.
    service.Roteirizar({"GET", kNFCe, {200, "[]"}});
    service.Roteirizar({"GET", kNFe, {200, "[]"}});
    Notas().List(true);
    // Index 1 because index 0 is the single-model NF-e call above.
    EXPECT_EQ(Resources()[1].path, kNFCe);
    EXPECT_EQ(Resources()[1].query, "integrado=false&situacao=snAutorizada");
    // The NF-e client reset its filters after its own listing, so only the NFC-e query carries the
    // passed-on values.
    EXPECT_EQ(Last().query, "");
    // A failed listing resets the filters too.
    service.RoteirizarErro("GET", kNFe, 500, "falhou");
    // Id is set in the same chain that throws; the empty query afterwards shows the reset also
    // runs on the error path, so a stale _id does not reach the next call.
    EXPECT_THROW(Notas().Id("x").List(false), ERestStatusException);
    service.Roteirizar({"GET", kNFe, {200, "[]"}});
    Notas().List(false);
    EXPECT_EQ(Last().query, "");
}

TEST_F(NFeClients, CorrectionLetterEscapesItsTextAndKeepsTheKey) {
    service.Roteirizar({"", "", {200, R"({"protocolo": "135", "sequencial": 2})"}});
    // The text holds a quote and a backslash, and each must come out escaped in the JSON body.
    const vq::TVelquarineModeloCCe cce = Notas().App("pdv").EnviarCCe(kChave55, "Troca \"CFOP\" \\ 5102");
    EXPECT_EQ(Last().path, kNFe + "/" + kChave55 + "/cce");
    EXPECT_EQ(Last().body, R"({"textoCorrecao": "Troca \"CFOP\" \\ 5102"})");
    // The answer has no key, so the returned letter takes it from the argument, while sequencial
    // comes from the answer.
    EXPECT_EQ(cce.chaveEletronica(), kChave55);
    EXPECT_EQ(cce.sequencial(), 2);
}

TEST_F(NFeClients, OneKeysEmailAndTheIntegrationWithoutKeys) {
    service.Roteirizar({"", "", {200, ""}});
    Notas().EnviarEmail(kChave55);
    // find is used so other members and their order do not matter: the key goes under numeroNFSe,
    // chaveEletronica stays an empty array and an unset date is an empty string.
    EXPECT_NE(Last().body.find("\"numeroNFSe\":[\"" + kChave55 + "\"]"), std::string::npos) << Last().body;
    EXPECT_NE(Last().body.find("\"chaveEletronica\":[]"), std::string::npos);
    EXPECT_NE(Last().body.find("\"dataEmissaoInicio\":\"\""), std::string::npos);
    const std::size_t antes = service.Requisicoes().size();
    // With no keys added, Integrar sends nothing; the unchanged request count proves it without a
    // route.
    Notas().Integrar(true);
    EXPECT_EQ(service.Requisicoes().size(), antes);
}

TEST_F(NFeClients, SavedXmlIsWrittenWholeOrNotAtAll) {
    testing_tmp::ScratchFolder dir;
    const std::string destino = dir / "nfe.xml";
    service.Roteirizar({"", "", {200, "<nfeProc/>", "application/xml"}});
    // The raw XML body is written to the file as received.
    Notas().XmlDestinatario(kChave55, destino);
    EXPECT_EQ(plat::ReadFileBytes(destino), "<nfeProc/>");
    service.RoteirizarErro("", "", 404, "Nota não encontrada");
    // A 404 on the second download throws and leaves the earlier content in place, so a failed
    // request neither truncates nor overwrites the file.
    EXPECT_THROW(Notas().XmlDestinatario(kChave55, destino), ERestStatusException);
    EXPECT_EQ(plat::ReadFileBytes(destino), "<nfeProc/>");
}

// ---- Product routing ----

TEST_F(NFeClients, ProductRoutingReadsTheModelFromTheKey) {
    service.Roteirizar({"", "", {200, R"({"RP": "9"})"}});
    // kChave, from the shared support, goes to the NFC-e path and is read as meNFCe, although the
    // body names no model.
    EXPECT_EQ(client.Produto().NotaFiscal().ConsultarChave(kChave).modelo(), vq::TVQModeloEmissao::meNFCe);
    EXPECT_EQ(Last().path, kNFCe + "/" + kChave);
    service.Roteirizar({"", "", {200, R"({"RP": "9"})"}});
    EXPECT_EQ(client.Produto().NotaFiscal().ConsultarChave(kChave55).modelo(), vq::TVQModeloEmissao::meNFe);
    EXPECT_EQ(Last().path, kNFe + "/" + kChave55);

    // Invalid models must fail before any request is made, which the unchanged count checks.
    const std::size_t antes = service.Requisicoes().size();
    const std::string chave59 = "35240512345678000190590010000001231000001234";
    EXPECT_EQ(fakes::MessageOf([&] { client.Produto().NotaFiscal().Danfe(chave59); }),
              "Modelo 59 inválido extraído da chave " + chave59 + ".");
    // A 19-character key is too short to hold the model digits, so the message shows an empty
    // model between two spaces.
    EXPECT_EQ(fakes::MessageOf([&] { client.Produto().NotaFiscal().AddChaveEletronica("3524051234567800019"); }),
              "Modelo  inválido extraído da chave 3524051234567800019.");
    EXPECT_EQ(service.Requisicoes().size(), antes);
}

TEST_F(NFeClients, ProductIntegrationAndListing) {
    // Two POST routes because the keys are split by model into one integration call per family.
    for (int i = 0; i < 2; ++i) service.Roteirizar({"POST", "", {200, ""}});
    client.Produto().NotaFiscal().AddChaveEletronica(kChave55).AddChaveEletronica(kChave).Integrar();
    auto feitas = Resources();
    ASSERT_EQ(feitas.size(), 2u);
    EXPECT_EQ(feitas[0].path, kNFe + "/integracao");
    // The NF-e call goes first, and its array holds only the model-55 key.
    EXPECT_EQ(feitas[0].body, "[\"" + kChave55 + "\"]");
    EXPECT_EQ(feitas[1].path, kNFCe + "/integracao");

    // Devolucao stays from one listing to the next; the other filters do not.
    for (int i = 0; i < 2; ++i) service.Roteirizar({"GET", kNFe, {200, "[]"}});
    client.Produto().NotaFiscal().Devolucao(true).Id("a").List(false);
    // Both filters reach the query, _id before devolucao, and only devolucao lasts into the next
    // call.
    EXPECT_EQ(Last().query, "_id=a&devolucao=true");
    client.Produto().NotaFiscal().List(false);
    EXPECT_EQ(Last().query, "devolucao=true");
}

TEST_F(NFeClients, ReceiptTextOrTheRewrappedError) {
    // The plain-text answer comes back verbatim, CRLF included.
    service.Roteirizar({"", "", {200, "CUPOM\r\nTOTAL 10,00", "text/plain"}});
    EXPECT_EQ(client.Produto().Impressora().ImprimirCupom(kChave), "CUPOM\r\nTOTAL 10,00");
    EXPECT_EQ(Last().Header("Accept"), "text/plain");
    service.RoteirizarErro("", "", 404, "Nota não encontrada");
    // A failed lookup is thrown again with a message that names the key and quotes the service's
    // message.
    EXPECT_EQ(fakes::MessageOf([&] { client.Produto().Impressora().ImprimirCupom(kChave); }),
              "Erro ao buscar cupom da nota " + std::string(kChave) + ": Nota não encontrada.");
    // These printer settings are read with no request routed.
    EXPECT_EQ(client.Produto().Impressora().Porta(), "USB");
    EXPECT_TRUE(client.Produto().Impressora().CortaPapel());
}

// ---- Reports ----

TEST_F(NFeClients, ReportsGoWithoutEnvironmentOrTokenAndForgetTheirPaths) {
    service.Roteirizar({"", "", {500, "falhou"}});
    EXPECT_THROW(client.Report().NFCe().PathXml("c:\\n\xC3\xA3o.xml").Cancelado(true).GerarReportNFCe(),
                 ERestStatusException);
    EXPECT_EQ(Last().body, R"({"pathXml":"c:\\n\u00E3o.xml","pathReport":"","cancelado":true})");
    EXPECT_FALSE(Last().HasHeader("ambiente"));
    EXPECT_FALSE(Last().HasHeader("Authorization"));
    // The body's Content-Type is sent once, not duplicated.
    EXPECT_EQ(Last().HeaderCount("Content-Type"), 1);
    // Forgotten even after the failure.
    EXPECT_EQ(client.Report().NFCe().PathXml(), "");
    EXPECT_FALSE(client.Report().NFCe().Cancelado());
    service.Roteirizar({"", "", {200, ""}});
    client.Report().NFCe().GerarReportNFCe();
    // Fields left unset still appear in the body, as empty strings and false.
    EXPECT_EQ(Last().body, R"({"pathXml":"","pathReport":"","cancelado":false})");
}

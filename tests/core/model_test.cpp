/*
 * Tests the note model: how situation, environment, queue table and import status map to stored
 * words and names, plus the defaults and chaining setters of the model classes. It also checks the
 * JSON message a note is written to and read from. Writing is pinned byte for byte, including
 * field order, escaping, number forms and a fresh id per message. Reading runs under the São Paulo
 * zone and accepts loose member types. It gives no note when the key is missing or empty and
 * throws for a top-level array.
 */
#include <gtest/gtest.h>

#include "core/model/nota_json.h"
#include "core/model/types.h"
#include "platform/exception.h"
#include "platform/tz_guard.h"

TEST(ModelTypes, StoredWordsOfTheSituation) {
    const char* words[] = {"EMABERTO", "EMPROCESSAMENTO", "AUTORIZADA", "EMCANCELAMENTO", "CANCELADA",
                           "ERRO", "CONTINGENCIA", "DENEGADA", "INUTILIZADA"};
    const char* names[] = {"snEmAberto", "snEmProcessamento", "snAutorizada", "snEmCancelamento", "snCancelada",
                           "snErro", "snContingencia", "snDenegada", "snInutilizada"};
    // The loop assumes the situations run from 0 to snInutilizada in the same order as both
    // arrays.
    for (int i = 0; i <= snInutilizada; ++i) {
        const auto s = static_cast<TNFCeSituacaoNotaEletronica>(i);
        EXPECT_EQ(SituacaoParaTexto(s), words[i]);
        EXPECT_EQ(app::SituacaoParaNome(s), names[i]);
        TNFCeSituacaoNotaEletronica back = snErro;
        TextoParaSituacao(words[i], back);
        EXPECT_EQ(back, s);
    }
    TNFCeSituacaoNotaEletronica s = snEmAberto;
    // Matching is exact, so "Autorizada" and "" match nothing, and the out-parameter keeps the
    // snEmAberto it already held.
    TextoParaSituacao("Autorizada", s);
    EXPECT_EQ(s, snEmAberto);  // case matters: no match leaves the value
    TextoParaSituacao("", s);
    EXPECT_EQ(s, snEmAberto);
    // The situation enum fits in one byte.
    EXPECT_EQ(sizeof(TNFCeSituacaoNotaEletronica), 1u);
}

TEST(ModelTypes, EnvironmentQueueAndImportStatus) {
    EXPECT_EQ(AmbienteParaTexto(taProducao), "PRODUCAO");
    EXPECT_EQ(AmbienteParaTexto(taHomologacao), "HOMOLOGACAO");
    EXPECT_EQ(app::AmbienteParaNome(taProducao), "taProducao");
    EXPECT_EQ(app::AmbienteParaNome(taHomologacao), "taHomologacao");
    // Each case gives a text, what TextoParaAmbiente reads it as, and what NomeParaAmbiente reads
    // it as. Only exact "PRODUCAO" is read as production. The name reading ignores case
    // ("TAPRODUCAO"), and every other text falls back to homologação.
    struct Case { const char* text; TNFCeAmbiente stored, name; };
    const Case cases[] = {
        {"PRODUCAO", taProducao, taHomologacao},   {"producao", taHomologacao, taHomologacao},
        {"", taHomologacao, taHomologacao},        {"HOMOLOGACAO", taHomologacao, taHomologacao},
        {"taProducao", taHomologacao, taProducao}, {"TAPRODUCAO", taHomologacao, taProducao},
        {"taHomologacao", taHomologacao, taHomologacao},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextoParaAmbiente(c.text), c.stored) << c.text;
        EXPECT_EQ(NomeParaAmbiente(c.text), c.name) << c.text;
    }
    EXPECT_EQ(TabelaMensagemMorta(tmLocal), "nfce_mensagem_morta");
    EXPECT_EQ(TabelaMensagemMorta(tmCloud), "nfce_mensagemcloud_morta");
    const TZarpelKovaStatusImportacao expected[] = {csiPendente, csiImportando, csiImportado, csiSemRegistro, csiErro};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(IntegerParaStatusImportacao(i), expected[i]);
    // Codes 0 to 4 map in order; anything outside that range, such as 5 or -1, becomes csiErro.
    EXPECT_EQ(IntegerParaStatusImportacao(5), csiErro);
    EXPECT_EQ(IntegerParaStatusImportacao(-1), csiErro);
}

TEST(ModelClasses, InitialValuesAndFluentSetters) {
    TZarpelModeloNotaEletronica n;
    // A new note starts with zero number and date, snEmAberto, taProducao and both flags off.
    EXPECT_EQ(n.NumeroNota(), 0);
    EXPECT_EQ(n.DataEmissao(), 0);
    EXPECT_EQ(n.Situacao(), snEmAberto);
    EXPECT_EQ(n.Ambiente(), taProducao);
    EXPECT_FALSE(n.Cancelada());
    EXPECT_FALSE(n.Inutilizada());
    EXPECT_EQ(n.Status(), 0);
    // Each setter returns the object, so calls chain and the getter sees the last value set.
    n.Serie("1").Status(100).Cancelada(true);
    EXPECT_EQ(n.Serie(), "1");
    EXPECT_EQ(n.Status(), 100);
    EXPECT_TRUE(n.Cancelada());
    TZarpelModeloEmpresa e;
    EXPECT_EQ(e.Id(), "");
    EXPECT_EQ(e.UF("SP").CscProdId("000001").UF(), "SP");
}

namespace {

TZarpelModeloNotaEletronica SampleNote() {
    TZarpelModeloNotaEletronica n;
    n.IdEmpresa("9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff")
        .NumeroRP("RP-7")
        .Serie("1")
        .NumeroNota(1234)
        .DataEmissao(plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0))
        .ValorTotal(12.5)
        .ChaveEletronica("35240312345678000190650010000012341000012345")
        .Situacao(snAutorizada)
        .Ambiente(taHomologacao)
        .ChaveContingencia("")
        .PathXml("C:\\Xml\\nota.xml")
        .PathXmlEnvio("/xml/envio.xml")
        .PathXmlContingencia("")
        .Protocolo("135240000000001")
        .FormaEmissao("OFFLINE")
        .Status(100);
    return n;
}

}  // namespace

TEST(NotaJson, WrittenByteForByte) {
    // Pins the writer's field order and forms. FormaEmissao "OFFLINE" becomes
    // "feContingenciaOffline", the situation and environment are written as enum names, the date
    // is ISO without a zone, path backslashes are doubled and "integrado":false always closes the
    // object.
    EXPECT_EQ(app::NotaEletronicaParaJson(SampleNote(), "{0A1B2C3D-0000-4000-8000-00000000000F}"),
              "{\"_id\":\"{0A1B2C3D-0000-4000-8000-00000000000F}\",\"ambiente\":\"taHomologacao\","
              "\"idEmpresa\":\"9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff\",\"RP\":\"RP-7\",\"numeroNota\":1234,"
              "\"serie\":\"1\",\"dataEmissao\":\"2024-03-05T14:07:09\",\"valorTotal\":12.5,"
              "\"formaEmissao\":\"feContingenciaOffline\",\"situacao\":\"snAutorizada\","
              "\"chaveEletronica\":\"35240312345678000190650010000012341000012345\",\"status\":100,"
              "\"protocolo\":\"135240000000001\",\"chaveContingencia\":\"\",\"pathXml\":\"C:\\\\Xml\\\\nota.xml\","
              "\"pathXmlEnvio\":\"/xml/envio.xml\",\"pathXmlContingencia\":\"\",\"integrado\":false}");
}

TEST(NotaJson, ValuesAtTheirEdges) {
    auto n = SampleNote();
    // Edge values: lowercase "offline" is written as feNormal. A zero date becomes an empty
    // string, 0.1+0.2 is written as 0.3, 1e20 as 1E20, and a negative status keeps its sign.
    n.FormaEmissao("offline").DataEmissao(0).ValorTotal(0.1 + 0.2).NumeroNota(1e20).Status(-1);
    n.Serie("ç\"\\\x01\x7F😀");
    const std::string json = app::NotaEletronicaParaJson(n, "id");
    EXPECT_NE(json.find("\"formaEmissao\":\"feNormal\""), std::string::npos);
    EXPECT_NE(json.find("\"dataEmissao\":\"\""), std::string::npos);
    EXPECT_NE(json.find("\"valorTotal\":0.3,"), std::string::npos);
    EXPECT_NE(json.find("\"numeroNota\":1E20,"), std::string::npos);
    EXPECT_NE(json.find("\"status\":-1,"), std::string::npos);
    EXPECT_NE(json.find("\"serie\":\"\\u00E7\\\"\\\\\\u0001\x7F\\uD83D\\uDE00\""), std::string::npos) << json;
    // "chaveEletronica", the colon and the opening quote of the key stand together, as the
    // removal's search pattern expects
    EXPECT_NE(json.find("\"chaveEletronica\":\"3524"), std::string::npos);
}

TEST(NotaJson, NewIdForEveryMessage) {
    const auto n = SampleNote();
    const std::string a = app::NotaEletronicaParaJson(n), b = app::NotaEletronicaParaJson(n);
    // The first 48 characters are `{"_id":"`, the 38-character braced id, its closing quote and
    // the comma. Two messages for one note must differ there, because the one-argument call makes
    // a new id each time.
    EXPECT_NE(a.substr(0, 48), b.substr(0, 48));
    EXPECT_EQ(a.substr(0, 9), "{\"_id\":\"{");
}

TEST(NotaJson, GenericMessageWriter) {
    // Members come out in call order, and a writer with no members gives "{}".
    EXPECT_EQ(app::JsonMessageWriter().Result(), "{}");
    EXPECT_EQ(app::JsonMessageWriter().Text("a", "x").Integer("n", 5).Number("d", 2.25).Boolean("b", true).Result(),
              "{\"a\":\"x\",\"n\":5,\"d\":2.25,\"b\":true}");
}

class NotaJsonRead : public ::testing::Test {
protected:
    // Dates with an offset are turned into São Paulo local time, while dates without an offset are
    // taken as local.
    testing_tz::ScopedTimeZone zone_{testing_tz::kSaoPaulo};
};

TEST_F(NotaJsonRead, RoundTripOfAWrittenNote) {
    const auto n = SampleNote();
    const auto back = app::JsonParaNotaEletronica(app::NotaEletronicaParaJson(n));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->IdEmpresa(), n.IdEmpresa());
    EXPECT_EQ(back->NumeroRP(), "RP-7");
    EXPECT_EQ(back->Serie(), "1");
    EXPECT_EQ(back->NumeroNota(), 1234);
    EXPECT_EQ(back->ValorTotal(), 12.5);
    // a zone-less date this program wrote comes back as the same local time
    EXPECT_EQ(plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", back->DataEmissao()), "2024-03-05 14:07:09");
    EXPECT_EQ(back->ChaveEletronica(), n.ChaveEletronica());
    EXPECT_EQ(back->Ambiente(), taHomologacao);
    EXPECT_EQ(back->FormaEmissao(), "feContingenciaOffline");  // the text unchanged
    EXPECT_EQ(back->Status(), 100);
    EXPECT_EQ(back->Protocolo(), n.Protocolo());
    EXPECT_EQ(back->PathXml(), n.PathXml());
    EXPECT_EQ(back->PathXmlEnvio(), n.PathXmlEnvio());
    // never read from a message
    EXPECT_EQ(back->Situacao(), snEmAberto);
    EXPECT_FALSE(back->Cancelada());
}

TEST_F(NotaJsonRead, LenientMembers) {
    struct Case { const char* json; double numero; double valor; int status; const char* data; TNFCeAmbiente ambiente; };
    // Numbers may come as JSON numbers or as text with a dot, while "12,5", "x" or "abc" give 0. A
    // status of 100.0 is not taken and gives 0. A missing environment gives taHomologacao. "Z" and
    // "+00:00" move 14:07 back three hours to 11:07, "-03:00" keeps 14:07, and a bare date gives
    // midnight.
    const Case cases[] = {
        {R"({"chaveEletronica":"K","numeroNota":12.5,"valorTotal":"7.25","status":"100","ambiente":"taProducao"})",
         12.5, 7.25, 100, "", taProducao},
        {R"({"chaveEletronica":"K","numeroNota":"12.5","status":100.0,"ambiente":"TAPRODUCAO"})",
         12.5, 0, 0, "", taProducao},
        {R"({"chaveEletronica":"K","numeroNota":"12,5","valorTotal":"x","status":"abc"})", 0, 0, 0, "", taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"ontem"})", 0, 0, 0, "", taHomologacao},
        // a date whose local time leaves the calendar is no date, not an error that ends the listing
        {R"({"chaveEletronica":"K","dataEmissao":"9999-12-31T23:59:59-04:00"})", 0, 0, 0, "", taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"2024-03-05T14:07:09Z"})", 0, 0, 0, "2024-03-05 11:07:09",
         taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"2024-03-05T14:07:09-03:00"})", 0, 0, 0, "2024-03-05 14:07:09",
         taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"2024-03-05T14:07:09+00:00"})", 0, 0, 0, "2024-03-05 11:07:09",
         taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"2024-03-05T14:07:09"})", 0, 0, 0, "2024-03-05 14:07:09",
         taHomologacao},
        {R"({"chaveEletronica":"K","dataEmissao":"2024-03-05"})", 0, 0, 0, "2024-03-05 00:00:00", taHomologacao},
    };
    for (const auto& c : cases) {
        const auto n = app::JsonParaNotaEletronica(c.json);
        ASSERT_TRUE(n.has_value()) << c.json;
        EXPECT_EQ(n->NumeroNota(), c.numero) << c.json;
        EXPECT_EQ(n->ValorTotal(), c.valor) << c.json;
        EXPECT_EQ(n->Status(), c.status) << c.json;
        EXPECT_EQ(n->DataEmissao() == 0 ? std::string() : plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", n->DataEmissao()),
                  c.data)
            << c.json;
        EXPECT_EQ(n->Ambiente(), c.ambiente) << c.json;
    }
}

TEST_F(NotaJsonRead, MessagesThatGiveNoNote) {
    // Text that is not JSON, an empty text, or a chaveEletronica that is missing, empty or null
    // gives no note. A top-level array throws instead.
    EXPECT_FALSE(app::JsonParaNotaEletronica("not json").has_value());
    EXPECT_FALSE(app::JsonParaNotaEletronica("").has_value());
    EXPECT_FALSE(app::JsonParaNotaEletronica(R"({"chaveEletronica":""})").has_value());
    EXPECT_FALSE(app::JsonParaNotaEletronica(R"({"numeroNota":1})").has_value());
    EXPECT_FALSE(app::JsonParaNotaEletronica(R"({"chaveEletronica":null})").has_value());
    EXPECT_THROW(app::JsonParaNotaEletronica(R"([{"chaveEletronica":"K"}])"), plat::Exception);
    // a blank before the colon still reads (only the removal's search misses it)
    EXPECT_TRUE(app::JsonParaNotaEletronica(R"({"chaveEletronica" : "K"})").has_value());
}

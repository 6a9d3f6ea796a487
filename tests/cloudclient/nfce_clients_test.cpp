// The NFC-e clients against the loopback service: what each typed operation puts on the
// wire (method, path, query, headers, body bytes) and how the answer becomes models. The
// four operations the program calls (listing by issue date, consult by key, the XML
// download and the import) are checked to the byte.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "cloudclient/json_text.h"
#include "fakes/error_message.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;
using vq::TVelquarineModeloNotaEletronica;
using vq::TVQSituacaoNota;

namespace {

// Path of the company's note collection; operations on one note append its key or a further
// segment.
const std::string kNotas = std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce";
// The authorised XML of a note, with a "ç" and a "ã" as UTF-8 and CR LF line ends.
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\"><NFe><infNFe><ide><serie>1</serie>"
    "<nNF>123</nNF><dhEmi>2025-03-10T09:30:00-03:00</dhEmi></ide><emit><xNome>A\xC3\xA7ougue S\xC3\xA3o Jo\xC3\xA3o"
    "</xNome></emit><total><ICMSTot><vNF>15.90</vNF></ICMSTot></total></infNFe></NFe>\r\n<protNFe><infProt>"
    "<cStat>100</cStat><nProt>135250000000001</nProt></infProt></protNFe></nfeProc>";

// Builds a note for the loopback service: the JSON fields the client maps, plus the raw XML the
// print service serves. The RP also forms the _id ("id-" plus RP), and the situation defaults to
// authorised. modelo is meNFe here, so the tests can show that listings and consults hand back
// meNFCe regardless.
fakes::NotaNuvem Nota(const std::string& chave, const std::string& rp, const std::string& data,
                      const std::string& situacao = "snAutorizada") {
    fakes::NotaNuvem n;
    n.idEmpresa = kEmpresa;
    n.ambiente = "taProducao";
    n.nota = {{"RP", rp},
              {"numeroNota", 123},
              {"serie", "1"},
              {"_id", "id-" + rp},
              {"dataEmissao", data},
              {"valorTotal", 15.9},
              {"situacao", situacao},
              {"protocolo", "135250000000001"},
              {"chaveEletronica", chave},
              {"status", 100},
              {"modelo", "meNFe"},
              {"xmlContent", kXml},
              {"integrado", false}};
    n.xml = kXml;
    return n;
}

// Every request of the family: the production environment the program sets, the token,
// the default headers.
void ExpectFamily(const fakes::RequisicaoNuvem& r, const char* accept = "application/json") {
    EXPECT_EQ(r.Header("ambiente"), "taProducao");
    EXPECT_EQ(r.HeaderCount("ambiente"), 1);
    EXPECT_TRUE(plat::StartsWith(r.Header("Authorization"), "Bearer token-1-")) << r.Header("Authorization");
    EXPECT_EQ(r.Header("Accept"), accept);
    EXPECT_EQ(r.HeaderCount("Accept"), 1);
    EXPECT_EQ(r.Header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
}

}  // namespace

// As the program uses the façade: the NFC-e environment set before every use, the company
// before each call; logged in up front so that scripts answer the operations.
class NFCeClients : public CloudTest {
protected:
    // The environment is set and the token fetched here, so the login request is never the Last()
    // request a test inspects.
    NFCeClients() {
        client.AmbienteNFCe(TVQAmbiente::taProducao);
        client.GetToken();
    }
    // The same note client is reached on every call, so filters set through one Notas() call are
    // still pending for the next one's List.
    TVelquarineClientNFCeNotaFiscal& Notas() { return client.NFCe().NotaFiscal(); }
};

// ---- The operations the program calls ----

TEST_F(NFCeClients, ListByIssueDateSendsTheDatesAloneAndMapsTheNotes) {
    service.AdicionarNota(Nota("k0", "9", "2025-02-28T23:59:59"));
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // Filters are chained setters returning the client, and List sends them as the query.
    const auto notas = Notas()
                           .DataEmissaoInicio(plat::EncodeDate(2025, 3, 1))
                           .DataEmissaoFim(plat::EncodeDateTime(2025, 3, 31, 23, 59, 59, 999))
                           .List();
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kNotas);
    // Dates go as dates alone, so the end's 23:59:59.999 is dropped. The first note, issued before
    // the start, is left out by the service.
    EXPECT_EQ(r.query, "dataEmissaoInicio=2025-03-01&dataEmissaoFim=2025-03-31");
    EXPECT_EQ(r.body, "");
    ExpectFamily(r);

    ASSERT_EQ(notas.Count(), 1);
    const TVelquarineModeloNotaEletronica& n = notas[0];
    EXPECT_EQ(n.chaveEletronica(), kChave);
    EXPECT_EQ(n.situacao(), TVQSituacaoNota::snAutorizada);
    EXPECT_EQ(n.serie(), "1");
    EXPECT_EQ(n.numeroNota(), 123.0);
    EXPECT_EQ(n.dataEmissao(), plat::EncodeDateTime(2025, 3, 10, 9, 30, 0, 0));
    // 15.90 in ten-thousandths is raw 159000.
    EXPECT_EQ(n.valorTotal(), plat::Currency::FromRaw(159000));
    EXPECT_EQ(n.protocolo(), "135250000000001");
    EXPECT_EQ(n.RP(), "77");
    EXPECT_EQ(n.xmlContent(), kXml);
    EXPECT_EQ(n.modelo(), vq::TVQModeloEmissao::meNFCe);  // whatever the service said

    // The filters were consumed: the next listing sends no query at all.
    EXPECT_EQ(Notas().List().Count(), 2);
    EXPECT_EQ(Last().query, "");
}

TEST_F(NFCeClients, ListFiltersInTheirOrderAndResetEvenWhenTheListingFails) {
    // A repeated situation is sent once, and situations are joined by a comma encoded as %2C.
    // Parameters come out in a fixed order, not the order they were set, and values are
    // percent-encoded with their spaces kept.
    Notas()
        .AddSituacao(TVQSituacaoNota::snAutorizada)
        .AddSituacao(TVQSituacaoNota::snAutorizada)
        .AddSituacao(TVQSituacaoNota::snCancelada)
        .Id(" a&b ")
        .Integrado(false)
        .DataCancelamentoFim(plat::EncodeDate(2025, 4, 2))
        .List();
    EXPECT_EQ(Last().query, "dataCancelamentoFim=2025-04-02&_id=%20a%26b%20&integrado=false&situacao=snAutorizada%2CsnCancelada");
    // QueryParam decodes the value, giving the comma back.
    EXPECT_EQ(Last().QueryParam("situacao"), "snAutorizada,snCancelada");

    // The filters are cleared even after a failed listing, so the next List sends an empty query.
    service.RoteirizarErro("GET", kNotas, 500, "Falha interna");
    Notas().DataEmissaoInicio(plat::EncodeDate(2025, 3, 1)).AddSituacao(TVQSituacaoNota::snErro).Integrado(true);
    // MessageOf gives the message of the expected exception type; for a status error it is the
    // service's text.
    EXPECT_EQ(fakes::MessageOf<ERestStatusException>([&] { Notas().List(); }), "Falha interna");
    Notas().List();
    EXPECT_EQ(Last().query, "");
}

// One note at a time: the same request and notes as List, the filters consumed, and an answer
// that cannot be read is the same error.
TEST_F(NFCeClients, ListEachSeesTheNotesOfListOneAtATime) {
    service.AdicionarNota(Nota("k0", "9", "2025-02-28T23:59:59"));
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    service.AdicionarNota(Nota("k2", "78", "2025-03-11T10:00:00", "snCancelada"));
    // The reference listing's request is kept so that ListEach's request can be compared with it.
    const auto notas = Notas().DataEmissaoInicio(plat::EncodeDate(2025, 3, 1)).List();
    const fakes::RequisicaoNuvem pedido = Last();
    vq::TObjectList<TVelquarineModeloNotaEletronica> vistas;
    // The callback receives each note in turn; copying them into vistas must rebuild exactly what
    // List returned.
    Notas().DataEmissaoInicio(plat::EncodeDate(2025, 3, 1)).ListEach([&](const TVelquarineModeloNotaEletronica& n) {
        vistas.Add() = n;
    });
    EXPECT_EQ(Last().path, pedido.path);
    EXPECT_EQ(Last().query, pedido.query);
    ASSERT_EQ(vistas.Count(), 2);
    EXPECT_TRUE(vistas == notas);
    EXPECT_EQ(vistas[1].modelo(), vq::TVQModeloEmissao::meNFCe);
    // the kept answer lets go of the listing's body once the notes were handed over
    EXPECT_EQ(Notas().Response().StatusCode, 200);
    EXPECT_EQ(Notas().Response().Content, "");
    // A bare ListEach afterwards shows that its filter was consumed too.
    Notas().ListEach([](const TVelquarineModeloNotaEletronica&) {});
    EXPECT_EQ(Last().query, "");

    // ListEach reads the array as it stands: an answer cut or spoiled after good notes, or one
    // whose fault lies after a note that cannot be read, is still the error of the whole reading.
    const std::string fundo = std::string(600, '[') + std::string(600, ']');
    // Each answer is served once to List and once to ListEach, and both must raise the same
    // non-empty invalid-response message. Among them are HTML, a lone object, an impossible date,
    // truncations, trailing data, a leading byte-order mark, null and an empty body.
    for (const std::string resposta :
         {std::string("<html>login</html>"), std::string(R"({"RP":"1"})"),
          std::string(R"([{"RP":"1"},{"dataEmissao":"2025-02-30"}])"), std::string(R"([{"RP":"1"},{"RP":"2")"),
          std::string(R"([{"RP":"1"},{"RP":])"), std::string(R"([{"RP":"1"}] [])"), std::string(R"([1,{"RP":)"),
          std::string(R"([{"RP":"1"},{"dataEmissao":"2025-02-30"},)"), "[1," + fundo + "]",
          "[{\"RP\":\"1\"}," + fundo + "]", std::string("\xEF\xBB\xBF[{\"RP\":\"1\"},"), std::string(" [ "),
          std::string("null"), std::string("")}) {
        SCOPED_TRACE(resposta);
        // A script answers one request and is then used up, so it is queued again before the
        // ListEach call, and the bare ListEach at the end reaches the service itself.
        service.Roteirizar({"GET", "", {200, resposta}});
        const std::string esperado =
            fakes::MessageOf<ERestInvalidResponseException>([&] { Notas().DataEmissaoInicio(1).List(); });
        service.Roteirizar({"GET", "", {200, resposta}});
        EXPECT_EQ(fakes::MessageOf<ERestInvalidResponseException>(
                      [&] { Notas().DataEmissaoInicio(1).ListEach([](const TVelquarineModeloNotaEletronica&) {}); }),
                  esperado);
        EXPECT_FALSE(esperado.empty());
        Notas().ListEach([](const TVelquarineModeloNotaEletronica&) {});
        EXPECT_EQ(Last().query, "");
    }
}

TEST_F(NFCeClients, ConsultByKeyReadsTheNoteOrGivesTheServersError) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00", "snCancelada"));
    const TVelquarineModeloNotaEletronica n = Notas().ConsultarChaveNFCe(kChave);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "GET");
    // The key is a path segment after the collection, with no query and no body.
    EXPECT_EQ(r.path, kNotas + "/" + kChave);
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, "");
    ExpectFamily(r);
    EXPECT_EQ(n.situacao(), TVQSituacaoNota::snCancelada);
    EXPECT_EQ(n.RP(), "77");
    EXPECT_EQ(n.modelo(), vq::TVQModeloEmissao::meNFCe);

    // Absent in the cloud: 404, or 400 with a message naming it, as the presence check reads.
    try {
        Notas().ConsultarChaveNFCe("35999");
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 404);
        EXPECT_EQ(std::string(e.what()), "Nota fiscal não encontrada: 35999");
    }
    // With a scripted 400, what() is the error message given as the last argument, not the status
    // reason.
    service.RoteirizarErro("GET", "", 400, "Bad Request", "Nota não encontrada para a chave");
    try {
        Notas().ConsultarChaveNFCe(kChave);
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 400);
        EXPECT_EQ(std::string(e.what()), "Nota não encontrada para a chave");
    }
    // An answer that is not a note is its own error, never an empty note.
    service.Roteirizar({"GET", "", {200, "<html>login</html>", "text/html"}});
    // Non-JSON and a JSON object with an impossible date both raise ERestInvalidResponseException.
    EXPECT_THROW(Notas().ConsultarChaveNFCe(kChave), ERestInvalidResponseException);
    service.Roteirizar({"GET", "", {200, R"({"dataEmissao": "2025-02-30"})"}});
    EXPECT_THROW(Notas().ConsultarChaveNFCe(kChave), ERestInvalidResponseException);
    // A blank key would address the listing: refused before anything is sent.
    const std::size_t before = service.Requisicoes().size();
    EXPECT_THROW(Notas().ConsultarChaveNFCe(" "), plat::Exception);
    EXPECT_EQ(service.Requisicoes().size(), before);
}

TEST_F(NFCeClients, XmlDownloadGivesTheBytesAndSavesThemWhole) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // The XML comes from the print-service path, requested with Accept application/xml.
    const vq::TPluginModeloArquivo arquivo = Notas().XmlDestinatario(kChave);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, std::string("/nfce-impressao/v1/empresa/") + kEmpresa + "/nfce/" + kChave);
    EXPECT_EQ(r.query, "");
    ExpectFamily(r, "application/xml");
    // This file model has no name, and its content is the Base64 of the bytes received, so decode
    // returns the XML exactly, CR LF included.
    EXPECT_EQ(arquivo.fileName(), "");
    EXPECT_EQ(arquivo.content(), plat::Base64Encode(kXml));
    EXPECT_EQ(arquivo.decode(), kXml);  // line breaks of the XML itself kept

    testing_tmp::ScratchFolder dir;
    const std::string destino = dir / "nota.xml";
    // With a destination path, the received bytes are written to that file.
    Notas().XmlDestinatario(kChave, destino);
    EXPECT_EQ(plat::ReadFileBytes(destino), kXml);
    // A key the print service does not hold: the HTTP error, the old file untouched.
    EXPECT_THROW(Notas().XmlDestinatario("35000", destino), ERestStatusException);
    EXPECT_EQ(plat::ReadFileBytes(destino), kXml);
}

TEST_F(NFCeClients, ImportSendsTheXmlsOwnBytesInBase64) {
    // App sets the app header for this call.
    const TVelquarineModeloNotaEletronica n = Notas().App("Lantero").Importar("123", kChave, kXml);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kNotas + "/importacao");
    EXPECT_EQ(r.query, "");
    ExpectFamily(r);
    EXPECT_EQ(r.Header("app"), "Lantero");
    const std::string base64 = plat::Base64Encode(kXml);
    // The body is a compact JSON object with members in this order, the XML Base64-encoded from
    // its UTF-8 bytes.
    EXPECT_EQ(r.body, std::string("{\"RP\":\"123\",\"chaveEletronica\":\"") + kChave + "\",\"xmlAutorizado\":\"" +
                          base64 + "\"}");
    // The Base64 carries no line breaks, so it sits in one JSON string.
    EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
    // Decoding gives the accented name back at the same byte offset as in the XML, so the
    // characters were not re-encoded on the way.
    EXPECT_EQ(plat::Base64Decode(base64).find("A\xC3\xA7ougue S\xC3\xA3o"), kXml.find("A\xC3\xA7ougue S\xC3\xA3o"));
    // The service stored the decoded XML just as it was given.
    EXPECT_EQ(service.Nota(kEmpresa, "taProducao", kChave).value().xml, kXml);
    // The answer is the cloud's note.
    EXPECT_EQ(n.situacao(), TVQSituacaoNota::snAutorizada);
    EXPECT_EQ(n.protocolo(), "135250000000001");
    EXPECT_EQ(n.numeroNota(), 123.0);
    EXPECT_EQ(n.modelo(), vq::TVQModeloEmissao::meNFCe);

    // A second import is the service's conflict, with its message.
    try {
        Notas().Importar("123", kChave, kXml);
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 409);
        EXPECT_EQ(std::string(e.what()), std::string("Nota já existe no QOR: ") + kChave);
    }
    // An empty RP goes as an empty string.
    service.Roteirizar({"POST", "", {201, "{}"}});
    Notas().Importar("", "k2", "<a/>");
    EXPECT_EQ(Last().body, "{\"RP\":\"\",\"chaveEletronica\":\"k2\",\"xmlAutorizado\":\"PGEvPg==\"}");
}

// ---- The rest of the note client ----

TEST_F(NFCeClients, ErrorListingOfTheLastMonthKeepsTheFilters) {
    // A manual clock fixes the present. NotasComErro sends situation sneErro with dates from one
    // month back to the clock's day; the month step lands on the last day of the shorter month. It
    // uses its own dates and leaves the pending start filter for the next List.
    plat::SetClock(std::make_shared<plat::ManualClock>(plat::EncodeDateTime(2025, 3, 31, 17, 0, 0, 0)));
    Notas().DataEmissaoInicio(plat::EncodeDate(2025, 1, 1));
    Notas().NotasComErro();
    EXPECT_EQ(Last().query, "situacao=sneErro&dataEmissaoInicio=2025-02-28&dataEmissaoFim=2025-03-31");
    Notas().List();
    EXPECT_EQ(Last().query, "dataEmissaoInicio=2025-01-01");
}

TEST_F(NFCeClients, ListingsAsDataPackets) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // ListOle returns the listing as a data packet, which MemoryTable reads back into typed cells;
    // valorTotal comes back as currency.
    const plat::MemoryTable t = plat::MemoryTable::FromDataPacket(Notas().Id("id-77").ListOle());
    EXPECT_EQ(Last().query, "_id=id-77");
    ASSERT_EQ(t.RowCount(), 1);
    EXPECT_EQ(std::get<std::string>(t.Get(0, "chaveEletronica")), kChave);
    EXPECT_EQ(std::get<plat::Currency>(t.Get(0, "valorTotal")), plat::Currency::FromRaw(159000));
    Notas().ListOle();
    EXPECT_EQ(Last().query, "");  // consumed
    service.Roteirizar({"GET", kNotas, {200, "[]"}});
    // An empty array gives a packet with no rows, and NotasComErroOle still sends the sneErro
    // situation.
    EXPECT_EQ(plat::MemoryTable::FromDataPacket(Notas().NotasComErroOle()).RowCount(), 0);
    EXPECT_EQ(Last().QueryParam("situacao"), "sneErro");
}

TEST_F(NFCeClients, SendCancelResolveAndTheNoteByRpAndSeries) {
    vq::TVelquarineModeloNotaFiscal venda;
    venda.RP("55").serie("2").valorTotalNF(plat::Currency::FromRaw(95000));
    venda.AddPagamento();
    venda.pagamentos()[0].valor(9.5);
    // Enviar's true argument goes as the offline header "true". The body is the sale's full JSON
    // text, zero members included, so the change goes as 0.
    const TVelquarineModeloNotaEletronica enviada = Notas().App("pdv").Enviar(venda, true);
    fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kNotas);
    EXPECT_EQ(r.Header("app"), "pdv");
    EXPECT_EQ(r.Header("offline"), "true");
    EXPECT_EQ(r.body, vq::ModelToJsonString(venda));  // the JSON text: every member
    EXPECT_NE(r.body.find("\"valorTroco\":0,"), std::string::npos);
    // The service answers an offline send with a contingency note, whose key drives the calls
    // below.
    EXPECT_EQ(enviada.situacao(), TVQSituacaoNota::snContingencia);
    const std::string chave = enviada.chaveEletronica();

    // RP and series become path segments.
    const TVelquarineModeloNotaEletronica porRp = Notas().ConsultarPorRP("55", "2");
    EXPECT_EQ(Last().path, kNotas + "/rp/55/serie/2");
    EXPECT_EQ(porRp.chaveEletronica(), chave);

    // The service's "modelo" is kept by the contingency resolution alone.
    const TVelquarineModeloNotaEletronica resolvida = Notas().ResolverContingencia(chave, false);
    EXPECT_EQ(Last().path, kNotas + "/" + chave + "/contingencia");
    // With false no ignoraConta header is sent; with true it goes as "true".
    EXPECT_FALSE(Last().HasHeader("ignoraConta"));
    EXPECT_EQ(resolvida.situacao(), TVQSituacaoNota::snAutorizada);
    EXPECT_EQ(resolvida.modelo(), vq::TVQModeloEmissao::meNFCe);  // the fake says meNFCe
    service.Roteirizar({"POST", "", {200, R"({"chaveEletronica": "x", "modelo": "meNFe"})"}});
    EXPECT_EQ(Notas().ResolverContingencia(chave, true).modelo(), vq::TVQModeloEmissao::meNFe);
    EXPECT_EQ(Last().Header("ignoraConta"), "true");

    // Cancelling is a DELETE with the justification in the query, percent-encoded as UTF-8, the
    // ampersand escaped.
    const TVelquarineModeloNotaEletronica cancelada = Notas().Cancelar(chave, "Erro de digitação & cia");
    r = Last();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.path, kNotas + "/" + chave);
    EXPECT_EQ(r.query, "justificativa=Erro%20de%20digita%C3%A7%C3%A3o%20%26%20cia");
    EXPECT_EQ(cancelada.situacao(), TVQSituacaoNota::snCancelada);
}

TEST_F(NFCeClients, FilesAndTextsOfANote) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // Cupom asks for text/plain and returns the text as received, CR LF included.
    EXPECT_EQ(Notas().Cupom(kChave), std::string("CUPOM NFC-e ") + kChave + "\r\n");
    EXPECT_EQ(Last().Header("Accept"), "text/plain");
    // The DANFE shares the XML download's print-service path and differs only in its Accept type.
    const vq::TPluginModeloArquivo danfe = Notas().Danfe(kChave);
    EXPECT_EQ(Last().path, std::string("/nfce-impressao/v1/empresa/") + kEmpresa + "/nfce/" + kChave);
    EXPECT_EQ(Last().Header("Accept"), "application/pdf");
    EXPECT_TRUE(plat::StartsWith(danfe.decode(), "%PDF-1.4"));
    // ArquivoEnvLot reads the XML by RP and series.
    EXPECT_EQ(Notas().ArquivoEnvLot("77", "1").decode(), kXml);
    EXPECT_EQ(Last().path, kNotas + "/rp/77/serie/1");
    EXPECT_EQ(Last().Header("Accept"), "application/xml");
}

TEST_F(NFCeClients, EmailsAndIntegration) {
    Notas().App("pdv").EnviarEmail(kChave);
    fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kNotas + "/email");
    EXPECT_EQ(r.Header("app"), "pdv");
    // JSON text: the key in "numeroNFSe", every other member present and empty.
    EXPECT_EQ(r.body, std::string(R"({"dataEmissaoInicio":"","dataEmissaoFim":"","enviarPeriodoCompleto":false,)") +
                          R"("numeroNFSe":[")" + kChave +
                          R"("],"chaveEletronica":[],"remetente":"","assunto":"","texto":"","destinatarios":[],)" +
                          R"("destinatariosCc":[],"destinatariosBcc":[]})");

    // No keys: nothing is sent.
    const std::size_t before = service.Requisicoes().size();
    Notas().Integrar(true);
    EXPECT_EQ(service.Requisicoes().size(), before);
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // Keys go as a JSON array in the order added, a duplicate once and quotes escaped; the
    // integrado flag goes in the query.
    Notas().AddChaveEletronica(kChave).AddChaveEletronica("k\"2").AddChaveEletronica(kChave).Integrar(true);
    r = Last();
    EXPECT_EQ(r.path, kNotas + "/integracao");
    EXPECT_EQ(r.query, "integrado=true");
    EXPECT_EQ(r.body, std::string("[\"") + kChave + "\",\"k\\\"2\"]");
    // The service marks the stored note as integrated.
    EXPECT_EQ(service.Nota(kEmpresa, "taProducao", kChave).value().nota["integrado"], true);
    // The key list is emptied, after a failure too.
    service.RoteirizarErro("POST", kNotas + "/integracao", 500, "Falhou");
    EXPECT_THROW(Notas().AddChaveEletronica("k3").Integrar(false), ERestStatusException);
    const std::size_t after = service.Requisicoes().size();
    Notas().Integrar(false);
    EXPECT_EQ(service.Requisicoes().size(), after);
}

TEST_F(NFCeClients, ImportOfANoteModelAddsTheXmlToItsObject) {
    TVelquarineModeloNotaEletronica nota;
    nota.RP("9").chaveEletronica(kChave).situacao(TVQSituacaoNota::snAutorizada);
    // The model form sends the note's JSON object with xmlAutorizado appended as its last member,
    // the closing brace moved after it.
    Notas().Importar(nota, kXml);
    const std::string esperado = vq::ModelToJsonObject(nota);
    EXPECT_EQ(Last().body, esperado.substr(0, esperado.size() - 1) + ",\"xmlAutorizado\":\"" +
                               plat::Base64Encode(kXml) + "\"}");
}

// ---- Accounts, tax-burden table, integration triggers ----

TEST_F(NFCeClients, AccountSentBecomesANoteThatUpdatesTheAccount) {
    const std::string contas = std::string("/nfce/v1/empresa/") + kEmpresa + "/conta";
    service.Roteirizar({"POST", contas,
                        {201, R"({"numeroNota": 1234, "dataEmissao": "2025-03-10T09:30:00", "protocolo": "P1",
                                  "serie": "3", "chaveEletronica": "K1", "situacao": "snAutorizada"})"}});
    vq::TVelquarineModeloConta conta;
    conta.RP("88");
    // Enviar posts the account and fills its NFC-e part from the answer: the number becomes
    // rpVelquarine as text, the issue date the authorisation date, and the key numeroEletronico.
    const TVelquarineModeloNotaEletronica n = client.NFCe().Conta().Enviar(conta, false);
    fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.path, contas);
    // Without App, the app header is "plugin".
    EXPECT_EQ(r.Header("app"), "plugin");
    EXPECT_EQ(r.Header("offline"), "false");
    EXPECT_EQ(n.chaveEletronica(), "K1");
    const vq::TVelquarineModeloContaNFCe& nfce = conta.contaNFCe();
    EXPECT_EQ(nfce.rpVelquarine(), "1234");
    EXPECT_EQ(nfce.dataAutorizacao(), plat::EncodeDateTime(2025, 3, 10, 9, 30, 0, 0));
    EXPECT_EQ(nfce.protocolo(), "P1");
    EXPECT_EQ(nfce.serie(), "3");
    EXPECT_EQ(nfce.numeroEletronico(), "K1");
    EXPECT_EQ(nfce.situacao(), TVQSituacaoNota::snAutorizada);

    // An empty 200 body is accepted for the update.
    service.Roteirizar({"POST", "", {200, ""}});
    // The key is escaped inside this small JSON body, which is written with a space after the
    // colon.
    client.NFCe().Conta().AtualizarNotaEletronica(15, "35\"x");
    r = Last();
    EXPECT_EQ(r.path, contas + "/15/nfce");
    EXPECT_EQ(r.body, R"({"numeroEletronico": "35\"x"})");
}

TEST_F(NFCeClients, TaxBurdenTableAndIntegrationTriggers) {
    // Six bytes including a NUL, built with an explicit length so the string does not stop at the
    // NUL.
    const std::string zip("PK\x03\x04\x00\xFF", 6);
    service.Roteirizar({"GET", "/nfce/v1/ibpt", {200, zip, "application/zip"}});
    const auto stream = client.NFCe().IBPT().Download("25.1.A");
    // Download returns a stream holding the body bytes unchanged, positioned at its start.
    EXPECT_EQ(stream->str(), zip);
    EXPECT_EQ(stream->tellg(), 0);
    EXPECT_EQ(Last().query, "versao=25.1.A");
    EXPECT_EQ(Last().Header("Accept"), "application/zip");

    client.IdEmpresa("");  // the triggers name their company themselves
    // Five empty answers, one for each trigger call below, matching any method and path.
    for (int i = 0; i < 5; ++i) service.Roteirizar({"", "", {200, ""}});
    auto& integracao = client.NFCe().Integracao();
    integracao.IntegrarEmpresa("e1");
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, "/nfce/v1/empresa/e1/integracao");
    integracao.IntegrarRegraFiscal("e1");
    EXPECT_EQ(Last().path, "/nfce/v1/empresa/e1/regraFiscal/integracao");
    integracao.IntegrarSerie("e1");
    EXPECT_EQ(Last().path, "/nfce/v1/empresa/e1/serie/integracao");
    // IntegrarIBPT is a GET with limpar=true; an empty state adds no uf parameter.
    integracao.IntegrarIBPT("");
    EXPECT_EQ(Last().method, "GET");
    EXPECT_EQ(Last().path + "?" + Last().query, "/nfce/v1/ibpt_create?limpar=true");
    integracao.IntegrarIBPT("SP");
    EXPECT_EQ(Last().query, "limpar=true&uf=SP");
    // An empty company is refused with plat::Exception.
    EXPECT_THROW(integracao.IntegrarEmpresa(""), plat::Exception);
}

// ---- Series ----

TEST_F(NFCeClients, SeriesAndTheirNumbering) {
    auto& series = client.NFCe().Serie();
    const std::string caminho = std::string("/nfce/v1/empresa/") + kEmpresa + "/serie";
    vq::TVelquarineModeloSerie serie;
    serie.serie("Série 1").ativo(true).numeroInicial(1);
    series.Inserir(serie);
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, caminho);
    // The JSON object: zeros and empty texts left out, plain ASCII.
    EXPECT_EQ(Last().body, R"({"serie":"S\u00E9rie 1","principal":false,"ativo":true,"numeroInicial":1})");
    ASSERT_EQ(series.Listar().Count(), 1);
    // Buscar puts the series name in the path, percent-encoded as UTF-8.
    EXPECT_EQ(series.Buscar("Série 1").numeroInicial(), 1);
    EXPECT_EQ(Last().path, caminho + "/S%C3%A9rie%201");
    serie.ultimoNumero(10);
    series.Alterar(serie);
    EXPECT_EQ(Last().method, "PUT");
    EXPECT_EQ(series.Buscar("Série 1").ultimoNumero(), 10);
    series.Excluir("Série 1");
    EXPECT_EQ(Last().method, "DELETE");
    EXPECT_TRUE(service.Series(kEmpresa).empty());
    const std::size_t before = service.Requisicoes().size();
    EXPECT_THROW(series.Excluir(""), plat::Exception);  // never DELETE the whole collection
    EXPECT_EQ(service.Requisicoes().size(), before);

    // The nested status object's situation is mapped to its enumeration by identifier.
    service.Roteirizar({"GET", "", {200, R"({"numeroNota": 7, "RP": "R7", "status": {"situacao": "snsInutilizado"}})"}});
    const auto numeracao = series.BuscarNumeracao("1", 7);
    EXPECT_EQ(Last().path, caminho + "/1/numeracao/7");
    EXPECT_EQ(numeracao.status().situacao(), vq::TVQSituacaoSerieNumeracaoStatus::snsInutilizado);
    // Empty answers for the three calls that follow.
    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, ""}});
    series.InserirNumeracao("1", 5, 9);
    EXPECT_EQ(Last().path, caminho + "/1/numeracao/5/9");
    // Without an end number, the range ends at its start.
    series.InserirNumeracao("1", 4);
    EXPECT_EQ(Last().path, caminho + "/1/numeracao/4/4");
    vq::TVelquarineModeloProdutoSerieNumeracaoStatus status;
    status.numeroNota(12).RP("R12").data(plat::EncodeDate(2025, 3, 5)).situacao(vq::TVQSituacaoSerieNumeracaoStatus::snsAberto);
    // AtualizarStatus puts the status's note number in the path and sends it in the body twice, at
    // top level and inside status, with its date also as dataEmissao.
    series.AtualizarStatus("1", status);
    EXPECT_EQ(Last().method, "PUT");
    EXPECT_EQ(Last().path, caminho + "/1/numeracao/12");
    EXPECT_EQ(Last().body, R"({"numeroNota":12,"dataEmissao":"2025-03-05","status":{"numeroNota":12,"RP":"R12",)"
                           R"("data":"2025-03-05","situacao":"snsAberto"}})");

    service.Roteirizar({"POST", "", {200, R"({"serie": "1", "status": 102, "numeroProtocolo": "P9"})"}});
    vq::TVelquarineModeloFaixaInutilizacao faixa;
    faixa.serie("1").numeroInicial(5).numeroFinal(9).justificativa("Falha no sistema emissor");
    // The range goes as the model's full JSON text; the answer's status and protocol number are
    // read back into the returned model.
    const auto info = series.InutilizarFaixa(faixa);
    EXPECT_EQ(Last().path, caminho + "/1/inutilizarFaixa");
    EXPECT_EQ(Last().body, vq::ModelToJsonString(faixa));
    EXPECT_EQ(info.status(), 102);
    EXPECT_EQ(info.numeroProtocolo(), "P9");
}

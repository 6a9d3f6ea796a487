// The operation executor against the loopback service: what each kind of row puts on the
// wire (method, path, query, headers, body bytes) and what it reads back.
#include <gtest/gtest.h>

#include <chrono>

#include "cloud_support.h"
#include "cloudclient/json_text.h"
#include "cloudclient/tables/brasil.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/error_message.h"
#include "platform/base64.h"

using namespace cloudtest;
using vq::Outcome;

namespace {

// Path prefix for the fixture company's NFC-e notes. A single note's path appends "/" and its key.
const std::string kNotas = std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce";
// The authorized XML the fake stores and serves. It holds bytes outside ASCII, so the byte-exact
// comparisons below also check that file bodies are not re-encoded.
const std::string kXml = "<nfeProc versao=\"4.00\"><NFe><infNFe><ide><serie>1</serie><nNF>123</nNF>"
                         "<dhEmi>2025-03-10T09:30:00-03:00</dhEmi></ide><total><ICMSTot><vNF>15.90</vNF></ICMSTot>"
                         "</total><infAdic><infCpl>P\xC3\xA3o de queijo</infCpl></infAdic></infNFe></NFe>"
                         "<protNFe><infProt><cStat>100</cStat><nProt>135250000000001</nProt></infProt></protNFe></nfeProc>";

fakes::NotaNuvem Nota(const std::string& chave, const std::string& rp, const std::string& data,
                      const std::string& situacao = "snAutorizada") {
    fakes::NotaNuvem n;
    n.idEmpresa = kEmpresa;
    n.ambiente = "taHomologacao";
    n.nota = {{"RP", rp},          {"numeroNota", 10},          {"serie", "1"},
              {"_id", "id-" + rp}, {"dataEmissao", data},       {"valorTotal", 12.3456},
              {"situacao", situacao}, {"chaveEletronica", chave}, {"erro", std::string(2100, 'e')},
              {"integrado", true}};
    n.xml = kXml;
    return n;
}

// The headers every request of the NFC-e family carries, besides Host and Content-Length.
void ExpectFamilyHeaders(const fakes::RequisicaoNuvem& r, const TVelquarineClient& c, const char* accept) {
    // Accept appears exactly once, and its value follows the row's result kind: JSON, XML, PDF and
    // so on.
    EXPECT_EQ(r.Header("Accept"), accept);
    EXPECT_EQ(r.HeaderCount("Accept"), 1);
    EXPECT_EQ(r.Header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("ambiente"), "taHomologacao");
    // The "token-1-" prefix shows the request reuses the first token, the one the fixture logged
    // in for.
    EXPECT_TRUE(plat::StartsWith(r.Header("Authorization"), "Bearer token-1-"));
    EXPECT_EQ(r.Header("app_name"), c.NomeSistema());
    // app_version is absent because the fixture never sets VersaoSistema.
    EXPECT_FALSE(r.HasHeader("app_version"));
}

}  // namespace

// Logged in up front, so that scripts for any path answer the operation, not the login.
class Executor : public CloudTest {
protected:
    // Logging in here caches the token, so each scripted answer below (empty method and path) is
    // taken by the operation rather than by a login.
    Executor() { client.GetToken(); }

    // Runs any operation row through the shared runner. rows is read only by rows-appending result
    // kinds.
    Outcome Run(const vq::Operation& op, const vq::Args& args = {}, plat::MemoryTable* rows = nullptr) {
        return Runner(client).Executar(op, args, rows);
    }
};

// Result kinds.

TEST_F(Executor, ModelReadsTheAnsweredObject) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    // A model read is a GET on the note's path with neither query nor body.
    const Outcome out = Run(vq::nfce::NotaFiscalConsultarChaveNFCe, {{"chave", kChave}});
    EXPECT_TRUE(out.present);
    EXPECT_EQ(vq::MemberText(out.json, "RP").value(), "77");
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kNotas + "/" + kChave);
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, "");
    ExpectFamilyHeaders(r, client, "application/json");

    // An unknown key is the service's 404 with its message.
    try {
        // An unknown key raises ERestStatusException with the HTTP status and the server's message
        // as its text.
        Run(vq::nfce::NotaFiscalConsultarChaveNFCe, {{"chave", "999"}});
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 404);
        EXPECT_EQ(std::string(e.what()), "Nota fiscal não encontrada: 999");
    }
}

// Each case gives an answer body, whether the row accepts it, and the JSON it returns when
// accepted.
TEST_F(Executor, AnswersThatDoNotHoldTheResultAreErrors) {
    struct Case {
        std::string body;
        bool ok;
        std::string json;
    };
    // The NFC-e note reads an empty answer as a note at its constructor values; the company
    // has no such rule. Anything that is not JSON, or JSON of another shape, is an error.
    const std::vector<std::pair<const vq::Operation*, std::vector<Case>>> table = {
        {&vq::nfce::NotaFiscalConsultarChaveNFCe,
         {{"", true, "{}"}, {"  ", true, "{}"}, {"OK", false, ""}, {"<html/>", false, ""}, {"[]", false, ""},
          {"{\"RP\":\"1\"}", true, "{\"RP\":\"1\"}"}}},
        {&vq::brasil::EmpresaConsultar, {{"", false, ""}, {"null", false, ""}, {"{\"_id\":\"x\"}", true, "{\"_id\":\"x\"}"}}},
        {&vq::nfce::SerieListar, {{"", false, ""}, {"{}", false, ""}, {"[{\"serie\":\"1\"}]", true, "[{\"serie\":\"1\"}]"}}},
    };
    for (const auto& [op, cases] : table) {
        for (const Case& c : cases) {
            // A script with empty method and path answers the next request, whatever it is, with
            // this status and body.
            service.Roteirizar({"", "", {200, c.body, "application/json"}});
            try {
                // Both "chave" and "id" are passed, so each of the three rows finds the argument
                // its path needs.
                const Outcome out = Run(*op, {{"chave", "k"}, {"id", "x"}});
                EXPECT_TRUE(c.ok) << op->name << " [" << c.body << "]";
                EXPECT_EQ(out.json, c.json) << op->name;
            } catch (const ERestInvalidResponseException& e) {
                EXPECT_FALSE(c.ok) << op->name << " [" << c.body << "]";
                EXPECT_EQ(e.StatusCode(), 200);
                EXPECT_TRUE(plat::StartsWith(e.what(), "Resposta inesperada do serviço (HTTP 200): ")) << e.what();
            }
        }
    }
}

// Scripts are used in queue order, one per request. The model row gives nothing for "" and "[1]"
// and a result for "{}". The list row gives nothing for "" and "{}" and the items for "[1,2]".
TEST_F(Executor, OrNoneKindsGiveNothingWithoutAResult) {
    const vq::Operation modelo{.name = "T.ModelOrNone", .builder = vq::Builder::Reinf, .path = "reinf/x",
                               .result = vq::ResultKind::ModelOrNone};
    const vq::Operation lista{.name = "T.ListOrNone", .builder = vq::Builder::Reinf, .path = "reinf/y",
                              .result = vq::ResultKind::ListOrNone};
    for (const char* body : {"", "{}", "[1]"}) service.Roteirizar({"", "", {200, body}});
    EXPECT_FALSE(Run(modelo).present);
    EXPECT_TRUE(Run(modelo).present);
    EXPECT_FALSE(Run(modelo).present);
    for (const char* body : {"", "{}", "[1,2]"}) service.Roteirizar({"", "", {200, body}});
    EXPECT_FALSE(Run(lista).present);
    EXPECT_FALSE(Run(lista).present);
    EXPECT_EQ(Run(lista).Items(), (std::vector<std::string>{"1", "2"}));
    // An answer that is not JSON holds no result either; JSON the models cannot read is
    // still an invalid answer (the typed layer reads it).
    service.Roteirizar({"", "", {200, "not json"}});
    EXPECT_FALSE(Run(lista).present);
    // A non-JSON answer also gives no result when it comes with an HTML content type.
    service.Roteirizar({"", "", {200, "<html/>", "text/html"}});
    EXPECT_FALSE(Run(modelo).present);
}

// Rows whose contract gives a default for any answer without the value read.
TEST_F(Executor, AbsentValuesGiveTheDefaultWhereTheRowSaysSo) {
    // With absentGivesDefault, the model row reads "", "OK" and "[1]" as "{}" and keeps a real
    // object. The list row reads "<html/>" and "{}" as an empty list.
    const vq::Operation modelo{.name = "T.Default", .builder = vq::Builder::NFCe, .path = "paf/x",
                               .result = vq::ResultKind::Model, .absentGivesDefault = true};
    const vq::Operation lista{.name = "T.DefaultList", .builder = vq::Builder::NFCe, .path = "paf/y",
                              .result = vq::ResultKind::List, .absentGivesDefault = true};
    for (const char* body : {"", "OK", "[1]", "{\"a\":1}"}) service.Roteirizar({"", "", {200, body}});
    EXPECT_EQ(Run(modelo).json, "{}");
    EXPECT_EQ(Run(modelo).json, "{}");
    EXPECT_EQ(Run(modelo).json, "{}");
    EXPECT_EQ(Run(modelo).json, "{\"a\":1}");
    for (const char* body : {"<html/>", "{}"}) service.Roteirizar({"", "", {200, body}});
    EXPECT_TRUE(Run(lista).Items().empty());
    EXPECT_TRUE(Run(lista).Items().empty());
}

// Only four notes exist. k1 falls before the start date and k4 has a situation outside the filter,
// so k2 and k3 come back, in that order.
TEST_F(Executor, ListSendsOnlyTheFiltersThatAreSet) {
    service.AdicionarNota(Nota("k1", "1", "2025-02-28T23:59:59"));
    service.AdicionarNota(Nota("k2", "2", "2025-03-01T00:00:00"));
    service.AdicionarNota(Nota("k3", "3", "2025-03-31T23:00:00", "snCancelada"));
    service.AdicionarNota(Nota("k4", "4", "2025-03-15T10:00:00", "snErro"));
    const Outcome out = Run(vq::nfce::NotaFiscalList, {{"dataEmissaoInicio", "2025-03-01"},
                                                       {"dataEmissaoFim", "2025-03-31"},
                                                       {"dataCancelamentoInicio", ""},
                                                       {"dataCancelamentoFim", ""},
                                                       {"id", "  "},
                                                       {"integrado", ""},
                                                       {"situacao", "snAutorizada,snCancelada"}});
    // Empty filters and the whitespace-only id are omitted. The comma in the situation list is
    // percent-encoded.
    EXPECT_EQ(Last().query, "dataEmissaoInicio=2025-03-01&dataEmissaoFim=2025-03-31&situacao=snAutorizada%2CsnCancelada");
    ASSERT_EQ(out.Items().size(), 2u);
    EXPECT_EQ(vq::MemberText(out.Items()[0], "chaveEletronica").value(), "k2");
    EXPECT_EQ(vq::MemberText(out.Items()[1], "chaveEletronica").value(), "k3");

    // An id with text besides spaces goes out as given, spaces encoded, under the name "_id".
    // "false" is a set value, so integrado is sent.
    Run(vq::nfce::NotaFiscalList, {{"dataEmissaoInicio", ""}, {"dataEmissaoFim", ""}, {"dataCancelamentoInicio", ""},
                                   {"dataCancelamentoFim", ""}, {"id", " x "}, {"integrado", "false"}, {"situacao", ""}});
    EXPECT_EQ(Last().query, "_id=%20x%20&integrado=false");
    // The error listing writes its situation its own way.
    Run(vq::nfce::NotaFiscalNotasComErro, {{"dataEmissaoInicio", "2025-02-10"}, {"dataEmissaoFim", "2025-03-10"}});
    // The error listing sends its own situation first, before the dates from its arguments.
    EXPECT_EQ(Last().query, "situacao=sneErro&dataEmissaoInicio=2025-02-10&dataEmissaoFim=2025-03-10");
}

// A file result is the answer's raw bytes in single-line Base64, with no line breaks. The XML
// comes from the print service's path with Accept application/xml.
TEST_F(Executor, FileCarriesTheAnswersBytesInBase64) {
    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    const Outcome xml = Run(vq::nfce::NotaFiscalXmlDestinatario, {{"chave", kChave}});
    EXPECT_EQ(plat::Base64Decode(xml.base64), kXml);
    EXPECT_EQ(xml.base64.find('\n'), std::string::npos);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.path, std::string("/nfce-impressao/v1/empresa/") + kEmpresa + "/nfce/" + kChave);
    ExpectFamilyHeaders(r, client, "application/xml");
    const Outcome pdf = Run(vq::nfce::NotaFiscalDanfe, {{"chave", kChave}});
    EXPECT_TRUE(plat::StartsWith(plat::Base64Decode(pdf.base64), "%PDF-1.4"));
    EXPECT_EQ(Last().Header("Accept"), "application/pdf");
    // A note the print service does not hold: the HTTP error, no file.
    EXPECT_THROW(Run(vq::nfce::NotaFiscalXmlDestinatario, {{"chave", "0"}}), ERestStatusException);
}

TEST_F(Executor, StreamAndTextKeepTheAnswerAsItCame) {
    // Stream bytes include a zero and 0xFF, so any text conversion would show up in the byte
    // comparison.
    const std::string zip("PK\x03\x04\x00\xFF\x10", 7);
    service.Roteirizar({"GET", "/nfce/v1/ibpt", {200, zip, "application/zip"}});
    const Outcome stream = Run(vq::nfce::IBPTDownload, {{"versao", "25.1/a b"}});
    EXPECT_EQ(stream.bytes, zip);
    // '/' and space in the version argument are encoded as %2F and %20 in the query.
    EXPECT_EQ(Last().query, "versao=25.1%2Fa%20b");
    EXPECT_EQ(Last().Header("Accept"), "application/zip");

    service.AdicionarNota(Nota(kChave, "77", "2025-03-10T09:30:00"));
    EXPECT_EQ(Run(vq::nfce::NotaFiscalCupom, {{"chave", kChave}}).text, std::string("CUPOM NFC-e ") + kChave + "\r\n");
    EXPECT_EQ(Last().Header("Accept"), "text/plain");
    service.Roteirizar({"", "", {200, "Cupom n\xE3o fiscal", "text/plain"}});  // 8-bit text
    EXPECT_EQ(Run(vq::nfce::NotaFiscalCupom, {{"chave", kChave}}).text, "Cupom n\xC3\xA3o fiscal");
}

// The packet is JSON with column descriptors and rows as arrays in column order. A text column of
// size 10 cuts the 18-character RP to its first 10 characters.
TEST_F(Executor, DataPacketFillsTheTableByItsColumns) {
    service.AdicionarNota(Nota(kChave, "RP-COM-MAIS-DE-DEZ", "2025-03-10T09:30:00.123-03:00"));
    const Outcome out = Run(vq::nfce::NotaFiscalListOle, {{"dataEmissaoInicio", ""}, {"dataEmissaoFim", ""},
                                                          {"dataCancelamentoInicio", ""}, {"dataCancelamentoFim", ""},
                                                          {"id", ""}, {"integrado", ""}, {"situacao", ""}});
    const fakes::JsonNuvem packet = fakes::JsonNuvem::parse(out.packet);
    ASSERT_EQ(packet["columns"].size(), 16u);
    EXPECT_EQ(packet["columns"][0], (fakes::JsonNuvem{{"name", "RP"}, {"type", "text"}, {"size", 10}}));
    EXPECT_EQ(packet["columns"][4], (fakes::JsonNuvem{{"name", "valorTotal"}, {"type", "currency"}}));
    ASSERT_EQ(packet["rows"].size(), 1u);
    const fakes::JsonNuvem& row = packet["rows"][0];
    EXPECT_EQ(row[0], "RP-COM-MAI");
    // numeroNota is stored as the number 10 and is written to the row as 10.0.
    EXPECT_EQ(row[1], 10.0);
    // The issue date loses its offset and is written with milliseconds as ".000".
    EXPECT_EQ(row[3], "2025-03-10T09:30:00.000");
    EXPECT_EQ(row[4], 12.3456);
    EXPECT_EQ(row[5], "");  // no such member: the model's constructor value
    EXPECT_EQ(row[9], kChave);
    EXPECT_EQ(row[10], nullptr);  // no cancellation date
    // The 2100-character "erro" is cut to the column's 2000.
    EXPECT_EQ(row[13].get<std::string>().size(), 2000u);
    EXPECT_EQ(row[15], nullptr);  // "integrado" stays empty

    // A member the models cannot read makes the whole answer an invalid one.
    service.Roteirizar({"", "", {200, R"([{"RP": "1"}, {"dataEmissao": "2025-02-30"}])"}});
    // One element with an unreadable date rejects the whole list, including the valid element
    // before it.
    EXPECT_THROW(Run(vq::nfce::NotaFiscalNotasComErroOle, {{"dataEmissaoInicio", "x"}, {"dataEmissaoFim", "y"}}),
                 ERestInvalidResponseException);
}

// The row's table definition creates five columns on the first call. Later calls append to the
// same caller-owned table, and {idEmpresa} comes from the façade.
TEST_F(Executor, RowsAreAppendedToTheCallersTable) {
    const vq::Operation op{
        .name = "T.RowsAppended",
        .builder = vq::Builder::Reinf,
        .path = "reinf/v1/empresa/{idEmpresa}/entidadeLigada",
        .result = vq::ResultKind::RowsAppended,
        .emptyGivesDefault = true,
        .tabela = vq::TabelaReinfEntidadeLigada,
    };
    plat::MemoryTable table;
    service.Roteirizar({"", "", {200, R"([{"nome": "Fundo Alfa", "situacao": "stExcluido"}])"}});
    Run(op, {}, &table);
    ASSERT_EQ(table.Columns().size(), 5u);
    service.Roteirizar({"", "", {200, R"([{"nome": "B", "situacao": "stTransmitido"}, {"nome": "C"}])"}});
    Run(op, {}, &table);
    // emptyGivesDefault reads an empty body as an empty list, so nothing is appended and the count
    // stays at 3 (1 + 2).
    service.Roteirizar({"", "", {200, ""}});
    Run(op, {}, &table);
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(std::get<std::string>(table.Get(0, "nome")), "Fundo Alfa");
    EXPECT_EQ(std::get<std::string>(table.Get(0, "situacao")), "EXCLUIDO");
    // Stored situation codes are written as display text.
    EXPECT_EQ(std::get<std::string>(table.Get(1, "situacao")), "TRANSMITIDO");
    // An element without "situacao" gets the default situation's text.
    EXPECT_EQ(std::get<std::string>(table.Get(2, "situacao")), "EMABERTO");
    EXPECT_EQ(Last().path, std::string("/reinf/v1/empresa/") + kEmpresa + "/entidadeLigada");
}

// The body is sent byte for byte as given, still UTF-8. The result text is the id the service
// assigned, not the "_id" inside the body.
TEST_F(Executor, IdUpdateReadsTheNewIdAndCompanyBodiesGoAsUtf8) {
    const std::string empresa = R"({"_id": "velho", "nome": "Padaria Conceição", "nomeFantasia": "Pão & Cia"})";
    const Outcome out = Run(vq::brasil::EmpresaIncluir, {{"corpo", empresa}});
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/velquarine_brasil/v1/empresa");
    EXPECT_EQ(r.body, empresa);
    EXPECT_NE(r.body.find("Concei\xC3\xA7\xC3\xA3o"), std::string::npos);  // UTF-8 bytes, as sent
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    ASSERT_TRUE(service.Empresa(out.text).has_value());
    EXPECT_EQ((*service.Empresa(out.text))["nome"], "Padaria Conceição");
    EXPECT_NE(out.text, "velho");

    // The company row reads its new id from "_id". An answer with only "id", or an empty one, is
    // an invalid response.
    service.Roteirizar({"", "", {201, "{\"id\": \"x\"}"}});
    EXPECT_THROW(Run(vq::brasil::EmpresaIncluir, {{"corpo", "{}"}}), ERestInvalidResponseException);
    service.Roteirizar({"", "", {201, ""}});
    EXPECT_THROW(Run(vq::brasil::EmpresaIncluir, {{"corpo", "{}"}}), ERestInvalidResponseException);
    // A row whose member may be missing.
    const vq::Operation gravar{.name = "T.Gravar", .builder = vq::Builder::Reinf, .verb = vq::Verb::Post,
                               .path = "reinf/g", .body = vq::BodyKind::CompactJson,
                               .result = vq::ResultKind::IdUpdate, .idMember = "id", .idOptional = true};
    // With idOptional, an empty body gives no result, while "{}" gives a result with empty text.
    service.Roteirizar({"", "", {200, ""}});
    EXPECT_FALSE(Run(gravar, {{"corpo", "{}"}}).present);
    service.Roteirizar({"", "", {200, "{}"}});
    const Outcome empty = Run(gravar, {{"corpo", "{}"}});
    EXPECT_TRUE(empty.present);
    EXPECT_EQ(empty.text, "");
}

// A None row ignores the answer and always reports a result. That holds for 204 and for a non-JSON
// "OK" alike.
TEST_F(Executor, NoneIgnoresTheAnswer) {
    service.Roteirizar({"", "", {204, ""}});
    EXPECT_TRUE(Run(vq::nfce::SerieExcluir, {{"serie", "1/A"}}).present);
    EXPECT_EQ(Last().method, "DELETE");
    // The "/" inside the series is encoded so it stays a single path segment.
    EXPECT_EQ(Last().path, std::string("/nfce/v1/empresa/") + kEmpresa + "/serie/1%2FA");
    service.Roteirizar({"", "", {200, "OK"}});
    EXPECT_NO_THROW(Run(vq::nfce::NotaFiscalEnviarEmail, {{"app", "pdv"}, {"corpo", "{}"}}));
}

// Bodies.

TEST_F(Executor, CompactBodiesAreAsciiAndFormatsEscapeTheirValues) {
    Run(vq::nfce::SerieInserir, {{"corpo", "{\n  \"serie\": \"Série 1\",\n  \"ativo\": true,\n  \"ultimoNumero\": 0\n}"}});
    EXPECT_EQ(Last().body, "{\"serie\":\"S\\u00E9rie 1\",\"ativo\":true,\"ultimoNumero\":0}");
    ASSERT_EQ(service.Series(kEmpresa).size(), 1u);
    EXPECT_EQ(service.Series(kEmpresa)[0]["serie"], "Série 1");

    service.Roteirizar({"", "", {200, "{}"}});
    // A formatted body puts the argument into a fixed template with quotes and backslashes
    // escaped. The row also adds a fixed "app" header.
    Run(vq::nfce::ContaAtualizarNotaEletronica, {{"idConta", "15"}, {"chave", "35\"x\\"}});
    EXPECT_EQ(Last().path, std::string("/nfce/v1/empresa/") + kEmpresa + "/conta/15/nfce");
    EXPECT_EQ(Last().body, R"({"numeroEletronico": "35\"x\\"})");
    EXPECT_EQ(Last().Header("app"), "plugin");

    // Built member by member: an empty RP goes as an empty string.
    const std::string base64 = plat::Base64Encode(kXml);
    // The body is built member by member, in the order RP, chaveEletronica, xmlAutorizado.
    const Outcome imported = Run(vq::nfce::NotaFiscalImportar, {{"app", ""}, {"rp", ""}, {"chave", kChave}, {"xmlAutorizado", base64}});
    EXPECT_EQ(Last().body, "{\"RP\":\"\",\"chaveEletronica\":\"" + std::string(kChave) + "\",\"xmlAutorizado\":\"" + base64 + "\"}");
    // (An empty "app" goes out as "app:"; the fake's HTTP library drops empty headers, so
    // RestRequest.RequestHeadAsSent checks it on the raw bytes.)
    EXPECT_EQ(vq::MemberText(imported.json, "protocolo").value(), "135250000000001");
}

// Imported notes are listed, consulted and downloaded afterwards; a second import is a 409.
TEST_F(Executor, ServiceKeepsWhatWasImported) {
    // The same arguments are reused for the second import further down.
    const vq::Args importar = {{"app", "util"}, {"rp", "123"}, {"chave", kChave}, {"xmlAutorizado", plat::Base64Encode(kXml)}};
    Run(vq::nfce::NotaFiscalImportar, importar);
    const Outcome listed = Run(vq::nfce::NotaFiscalList, {{"dataEmissaoInicio", "2025-03-10"}, {"dataEmissaoFim", "2025-03-10"},
                                                          {"dataCancelamentoInicio", ""}, {"dataCancelamentoFim", ""},
                                                          {"id", ""}, {"integrado", ""}, {"situacao", "snAutorizada"}});
    ASSERT_EQ(listed.Items().size(), 1u);
    // Members the service fills from the import are JSON numbers, so MemberText writes them as
    // "123.0" and "15.9".
    EXPECT_EQ(vq::MemberText(listed.Items()[0], "numeroNota").value(), "123.0");
    EXPECT_EQ(vq::MemberText(listed.Items()[0], "valorTotal").value(), "15.9");
    // Consulting by RP and series returns the stored XML in "xmlContent".
    const Outcome byRp = Run(vq::nfce::NotaFiscalConsultarPorRP, {{"rp", "123"}, {"serie", "1"}});
    EXPECT_EQ(vq::MemberText(byRp.json, "xmlContent").value(), kXml);
    EXPECT_EQ(plat::Base64Decode(Run(vq::nfce::NotaFiscalXmlDestinatario, {{"chave", kChave}}).base64), kXml);
    try {
        // Importing the same key again gives 409 with the service's message.
        Run(vq::nfce::NotaFiscalImportar, importar);
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 409);
        EXPECT_NE(std::string(e.what()).find("já existe"), std::string::npos);
    }
    // Another environment does not see it.
    client.AmbienteNFCe(TVQAmbiente::taProducao);
    EXPECT_THROW(Run(vq::nfce::NotaFiscalConsultarChaveNFCe, {{"chave", kChave}}), ERestStatusException);
}

TEST_F(Executor, SendCancelAndResolveContingency) {
    // "offline" and "app" arguments become headers. An offline send comes back in contingency with
    // a generated key, which the next steps use.
    const Outcome sent = Run(vq::nfce::NotaFiscalEnviar,
                             {{"app", "pdv"}, {"offline", "true"}, {"corpo", R"({"RP": "55", "serie": "2", "valorTotalNF": 9.5})"}});
    EXPECT_EQ(Last().Header("offline"), "true");
    EXPECT_EQ(Last().Header("app"), "pdv");
    EXPECT_EQ(vq::MemberText(sent.json, "situacao").value(), "snContingencia");
    const std::string chave = vq::MemberText(sent.json, "chaveEletronica").value();

    // An empty ignoraConta omits the header, while "true" sends it.
    Run(vq::nfce::NotaFiscalResolverContingencia, {{"chave", chave}, {"ignoraConta", ""}});
    EXPECT_FALSE(Last().HasHeader("ignoraConta"));
    const Outcome resolved = Run(vq::nfce::NotaFiscalResolverContingencia, {{"chave", chave}, {"ignoraConta", "true"}});
    EXPECT_EQ(Last().Header("ignoraConta"), "true");
    EXPECT_EQ(vq::MemberText(resolved.json, "situacao").value(), "snAutorizada");

    // Cancelling is a DELETE with the justification in the query. The fake decodes it back to the
    // original text, including "&".
    const Outcome cancelled = Run(vq::nfce::NotaFiscalCancelar, {{"chave", chave}, {"justificativa", "Erro de digitação & cia"}});
    EXPECT_EQ(Last().method, "DELETE");
    EXPECT_EQ(Last().QueryParam("justificativa"), "Erro de digitação & cia");
    EXPECT_EQ(vq::MemberText(cancelled.json, "situacao").value(), "snCancelada");
}

// Addresses.

TEST_F(Executor, InsertedValuesNeverChangeThePath) {
    // Key and RP hold '/', '?', '&' and the series holds a space. Each is encoded inside its path
    // segment, and the query stays empty.
    fakes::NotaNuvem odd = Nota("k/1?x&y", "12/3?a&b", "2025-03-10T09:30:00");
    odd.nota["serie"] = "1 A";
    service.AdicionarNota(odd);
    const Outcome byRp = Run(vq::nfce::NotaFiscalConsultarPorRP, {{"rp", "12/3?a&b"}, {"serie", "1 A"}});
    EXPECT_EQ(Last().path, kNotas + "/rp/12%2F3%3Fa%26b/serie/1%20A");
    EXPECT_EQ(Last().query, "");
    EXPECT_EQ(vq::MemberText(byRp.json, "chaveEletronica").value(), "k/1?x&y");
    Run(vq::nfce::NotaFiscalConsultarChaveNFCe, {{"chave", "k/1?x&y"}});
    EXPECT_EQ(Last().path, kNotas + "/k%2F1%3Fx%26y");
}

TEST_F(Executor, LiteralQueriesStayAndOptionalPartsFollowTheirValues) {
    // Two scripts are queued, one for each of the calls below.
    for (int i = 0; i < 2; ++i) service.Roteirizar({"GET", "/nfce/v1/ibpt_create", {200, ""}});
    // The row's literal "limpar=true" stays in the query. uf is appended only when non-empty, with
    // '&' encoded.
    Run(vq::nfce::IntegracaoIntegrarIBPT, {{"uf", ""}});
    EXPECT_EQ(Last().path, "/nfce/v1/ibpt_create");
    EXPECT_EQ(Last().query, "limpar=true");
    Run(vq::nfce::IntegracaoIntegrarIBPT, {{"uf", "S&P"}});
    EXPECT_EQ(Last().query, "limpar=true&uf=S%26P");

    // Rule codes inside the path, the listing's paging after them.
    service.Roteirizar({"", "", {200, "[]"}});
    // The NCM keeps its surrounding spaces, encoded as %20, and the empty cest is left out. page
    // and pageSize follow the rule codes.
    Run(vq::brasil::RegraFiscalListarRegraPorNCM, {{"ncm", " 2202 "}, {"cest", ""}, {"nbs", "1.01/2"}});
    EXPECT_EQ(Last().path, std::string("/velquarine_brasil/v1/empresa/") + kEmpresa + "/regraFiscal");
    EXPECT_EQ(Last().query, "ncm=%202202%20/nbs=1.01%2F2&page=1&pageSize=1000");
    const std::size_t before = service.Requisicoes().size();
    // An NCM of only whitespace is rejected before any request, so the request count does not
    // change.
    EXPECT_EQ(fakes::MessageOf([&] { Run(vq::brasil::RegraFiscalBuscar, {{"ncm", " \t"}, {"cest", ""}, {"nbs", ""}}); }),
              "NCM vazio ou não informado.");
    EXPECT_EQ(service.Requisicoes().size(), before);

    // The company id of the integration triggers is their argument.
    service.Roteirizar({"", "", {200, ""}});
    // The company is cleared so that the trigger's path can come only from its idEmpresa argument.
    client.IdEmpresa("");
    Run(vq::nfce::IntegracaoIntegrarSerie, {{"idEmpresa", "outra"}});
    EXPECT_EQ(Last().path, "/nfce/v1/empresa/outra/serie/integracao");
}

// Variants.

TEST_F(Executor, FixedTimeOutOverridesTheFacades) {
    // fixedTimeoutMs of 300 takes precedence over the façade's 60000. The 20000 ms delayed answer
    // is abandoned well within the 30000 ms bound.
    const vq::Operation email{.name = "T.Email", .builder = vq::Builder::NFSe, .verb = vq::Verb::Post,
                              .path = "nfse/email", .body = vq::BodyKind::CompactJson, .fixedTimeoutMs = 300};
    fakes::RespostaNuvem slow{200, "{}"};
    slow.atrasoMs = 20000;
    service.Roteirizar({"", "", slow});
    client.Timeout(60000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Run(email, {{"corpo", "{}"}}), ERestTimeoutException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000));
}

// A 400 ms façade timeout ends the 20000 ms wait. The exception carries the transport's "timed
// out" text, and OnError is not called for it.
TEST_F(Executor, FacadeTimeOutEndsASlowAnswerWithTheTransportsText) {
    fakes::RespostaNuvem slow{200, "[]"};
    slow.atrasoMs = 20000;
    service.Roteirizar({"GET", std::string("/nfce/v1/empresa/") + kEmpresa + "/serie", slow});
    client.Timeout(400);
    int errors = 0;
    client.OnError([&](ERestStatusException&) { ++errors; });
    const auto start = std::chrono::steady_clock::now();
    const std::string text = fakes::MessageOf<ERestTimeoutException>([&] { Run(vq::nfce::SerieListar); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
    EXPECT_NE(text.find("timed out"), std::string::npos) << text;
    EXPECT_EQ(errors, 0);
}

// Without a builder, the row sends neither ambiente nor Authorization. noToken keeps the NFC-e
// environment header but skips the token, so no new login happens even after the cache is cleared.
TEST_F(Executor, BuildersDecideEnvironmentAndToken) {
    service.ExigirToken(false);
    const vq::Operation plain{.name = "T.Plain", .verb = vq::Verb::Post, .path = "velquarine_report/v1/nfce"};
    const vq::Operation noToken{.name = "T.NoToken", .builder = vq::Builder::NFCe, .path = "x/y", .noToken = true};
    for (int i = 0; i < 2; ++i) service.Roteirizar({"", "", {200, ""}});
    Run(plain);
    EXPECT_FALSE(Last().HasHeader("ambiente"));
    EXPECT_FALSE(Last().HasHeader("Authorization"));
    TVelquarineClientAuth::ClearTokenCache();
    Run(noToken);
    EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
    EXPECT_FALSE(Last().HasHeader("Authorization"));
    EXPECT_EQ(service.Logins(), 1);  // the one made up front
}

// ConsultarPorRP checks the company before logging in, so nothing is sent. NotaFiscalList builds
// its request before its path, so its login reaches the service before the company check fails.
TEST_F(Executor, RequestBuiltBeforeThePathLogsInBeforeMissingTheCompany) {
    TVelquarineClientAuth::ClearTokenCache();
    service.LimparRequisicoes();
    client.IdEmpresa("");
    const vq::Args filtros = {{"dataEmissaoInicio", ""}, {"dataEmissaoFim", ""}, {"dataCancelamentoInicio", ""},
                              {"dataCancelamentoFim", ""}, {"id", ""}, {"integrado", ""}, {"situacao", ""}};
    EXPECT_THROW(Run(vq::nfce::NotaFiscalConsultarPorRP, {{"rp", "1"}, {"serie", "1"}}), plat::Exception);
    EXPECT_TRUE(service.Requisicoes().empty());
    EXPECT_THROW(Run(vq::nfce::NotaFiscalList, filtros), plat::Exception);
    ASSERT_EQ(service.Requisicoes().size(), 1u);
    EXPECT_EQ(service.Requisicoes()[0].path, "/velquarine_auth/v1/authenticate");
}

// Target::Login sends the row to AuthUrl's service instead of BaseUrl's.
TEST_F(Executor, LoginTargetGoesToTheLoginAddress) {
    fakes::QorCloud auth;
    auth.ExigirToken(false);
    service.ExigirToken(false);
    client.AuthType(TVQAuthType::atNone).AuthUrl(auth.BaseUrl());
    service.LimparRequisicoes();
    const vq::Operation op{.name = "T.Login", .path = "velquarine_auth/v1/ping", .target = vq::Target::Login};
    Run(op);
    EXPECT_EQ(auth.Requisicoes().size(), 1u);
    EXPECT_TRUE(service.Requisicoes().empty());
}

// Errors and hooks.

TEST_F(Executor, ErrorTextIsTheServersMessage) {
    // The text is messageInfo when it is non-empty, otherwise message. Without either, it is
    // "status reason: body", with a JSON body written compactly.
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {400, R"({"message": "Nota não encontrada"})", "Nota não encontrada"},
        {422, R"({"message": "Falhou", "messageInfo": "CNPJ inválido"})", "CNPJ inválido"},
        {409, R"({"messageInfo": "Já existe"})", "Já existe"},
        {400, R"({"message": "Geral", "messageInfo": ""})", "Geral"},
        {400, R"({"code": 12})", "400 Bad Request: {\"code\":12}"},
        {500, "Internal failure", "500 Internal Server Error: Internal failure"},
    };
    std::vector<std::string> seen;
    // OnError runs for each case and sees the same text the exception carries.
    client.OnError([&](ERestStatusException& e) { seen.push_back(e.what()); });
    for (const Case& c : cases) {
        service.Roteirizar({"", "", {c.status, c.body}});
        try {
            Run(vq::nfce::SerieListar);
            FAIL();
        } catch (const ERestStatusException& e) {
            EXPECT_EQ(e.StatusCode(), c.status);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    ASSERT_EQ(seen.size(), cases.size());
    EXPECT_EQ(seen[1], "CNPJ inválido");  // the hook sees the server's text too
}

TEST_F(Executor, DirectSendKeepsTheDefaultTextAndCallsNoHook) {
    // A direct send calls no hook and does not use the server's message as its text.
    const vq::Operation gerar{.name = "T.Gerar", .builder = vq::Builder::NFCe, .verb = vq::Verb::Post,
                              .path = "paf/v1/empresa/{idEmpresa}/arquivo", .body = vq::BodyKind::Text,
                              .send = vq::Send::Direct};
    int hooks = 0;
    client.OnError([&](ERestStatusException&) { ++hooks; });
    client.OnRequest([&](const std::string&) { ++hooks; });
    client.OnResponse([&](const std::string&) { ++hooks; });
    // Primes the runner's kept response with "[]", the empty series list.
    Runner(client).Executar(vq::nfce::SerieListar);  // kept answer
    hooks = 0;
    service.Roteirizar({"", "", {400, R"({"message": "Período inválido"})"}});
    EXPECT_EQ(fakes::MessageOf([&] { Run(gerar, {{"corpo", "{\"a\":1}"}}); }),
              "400 Bad Request: {\"message\":\"Período inválido\"}");
    service.Roteirizar({"", "", {200, "{\"x\":1}"}});
    Run(gerar, {{"corpo", "{\"a\":1}"}});
    EXPECT_EQ(hooks, 0);
    // The direct sends did not replace the kept response.
    EXPECT_EQ(Runner(client).Response().Content, "[]");
}

// The hooks get JSON indented four spaces, with "password" and "certificado" replaced by "***".
// The service and the caller still receive the real values.
TEST_F(Executor, HooksGetPrettyTextWithSecretsMasked) {
    std::vector<std::string> requests, responses;
    client.OnRequest([&](const std::string& t) { requests.push_back(t); });
    client.OnResponse([&](const std::string& t) { responses.push_back(t); });
    const std::string pfx = plat::Base64Encode(std::string(64, '\x30'));
    Run(vq::brasil::EmpresaEnviarCertificado,
        {{"id", kEmpresa}, {"corpo", R"({"fileName": "c:\\cert.pfx", "password": "s3nh@", "certificado": ")" + pfx + "\"}"}});
    EXPECT_EQ(service.Certificado(kEmpresa).value()["password"], "s3nh@");  // the service got it all
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "{\n    \"fileName\": \"c:\\\\cert.pfx\",\n    \"password\": \"***\",\n    \"certificado\": \"***\"\n}");
    const Outcome info = Run(vq::brasil::EmpresaInfoCertificado, {{"id", kEmpresa}});
    EXPECT_EQ(vq::MemberText(info.json, "certificado").value(), pfx);  // the caller gets it all
    // The response hook's text is "Code: <status>", then CRLF and "Resposta: " with the masked
    // body.
    EXPECT_EQ(responses.back(),
              "Code: 200\r\nResposta: {\n    \"password\": \"***\",\n    \"certificado\": \"***\"\n}");
    EXPECT_EQ(requests.size(), 1u);  // a GET has no body to log
    for (const std::string& t : requests) EXPECT_EQ(t.find("s3nh@"), std::string::npos);
    for (const std::string& t : responses) EXPECT_EQ(t.find(pfx), std::string::npos);

    // A body that is not JSON, and an answer without content.
    service.Roteirizar({"", "", {204, ""}});
    Run(vq::brasil::EmpresaAlterar, {{"id", kEmpresa}, {"corpo", "<xml/>"}});
    // A non-JSON request body does not reach the request hook.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(responses.back(), "Code: 204");
}

/*
 * Exercises the description-driven JSON layer of the generated models. Each TClasseModelo lists a
 * class's members, and EscreverJson and LerJson walk that list over an untyped object that
 * ModeloGenerico owns. The typed helpers such as ModelToJsonString, ModelToJsonObject,
 * JsonParaModelo and JsonToList must agree with that layer. There are two written forms: Texto
 * writes every written member in declaration order, while Objeto leaves out empty texts, zero
 * numbers, zero dates and empty lists and keeps only ASCII bytes. Reading leaves absent or null
 * members at their constructed values, and failures here mostly surface as EJsonModelo, whose
 * Motivo separates unparsable text, a wrong top-level shape and a member that could not be read.
 */
#include "cloudclient/json/json_modelo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloudclient/models/modelos.h"
#include "cloudclient/amostras.h"
#include "platform/datetime.h"

using namespace vq;
using testing_cloud::ModeloGenerico;
using testing_cloud::Preencher;

namespace {

// The member names of a JSON object text, in the order written.
std::vector<std::string> Nomes(const std::string& json) {
    std::vector<std::string> nomes;
    // ordered_json keeps members in the order parsed; the default nlohmann::json would sort them
    // by name, and every order check built on this helper would then compare sorted lists.
    const auto objeto = nlohmann::ordered_json::parse(json);
    for (const auto& [k, v] : objeto.items()) nomes.push_back(k);
    return nomes;
}

std::string Escrever(const TClasseModelo& c, const void* m, TFormaJson f) { return EscreverJson(c, m, f); }

}  // namespace

// Every generated class: write, read into a new object, write again gives the same text, in
// both forms, filled and as constructed; the text is JSON with the members in the class's order.
TEST(JsonModelo, EveryClassRoundTrips) {
    // Eighty is a floor, not the count: with an empty or truncated registry the loop below would
    // pass without checking anything.
    ASSERT_GE(ClassesModelo().size(), 80u);
    for (const TClasseModelo* c : ClassesModelo()) {
        SCOPED_TRACE(std::string(c->nome));
        // A constructed object exercises the omission rules of the Objeto form, while one filled
        // by Preencher with seed 1 carries values through both forms.
        for (bool cheio : {true, false}) {
            ModeloGenerico original(*c);
            if (cheio) Preencher(*c, original.Get(), 1);
            for (TFormaJson forma : {TFormaJson::Texto, TFormaJson::Objeto}) {
                const std::string texto = Escrever(*c, original.Get(), forma);
                ModeloGenerico lido(*c);
                LerJson(*c, lido.Get(), texto);
                // Comparing texts rather than objects lets one check serve every class through the
                // untyped pointer; a member written but not read back, or read into the wrong
                // member, changes the second text.
                EXPECT_EQ(Escrever(*c, lido.Get(), forma), texto);
                if (forma == TFormaJson::Objeto) {
                    for (unsigned char ch : texto) ASSERT_LT(ch, 128) << texto;
                    // Member order is checked only in the Texto form, because Objeto drops empty
                    // members and its names would not match the full list.
                    continue;
                }
                std::vector<std::string> esperados;
                // Members whose escrito flag is false must not appear at all, so the expected
                // names are exactly the flagged ones, in declaration order.
                for (const auto& mb : c->membros)
                    if (mb.escrito) esperados.emplace_back(mb.nome);
                EXPECT_EQ(Nomes(texto), esperados);
            }
        }
    }
}

// Three notes filled with seeds 0, 1 and 2 go out as an array and come back as an equal list that
// writes the same text.
TEST(JsonModelo, ListsRoundTripAndAppend) {
    TObjectList<TVelquarineModeloNotaEletronica> notas;
    for (int i = 0; i < 3; ++i) Preencher(TVelquarineModeloNotaEletronica::Descricao(), &notas.Add(), i);
    const std::string texto = ListToJsonArray(notas);
    TObjectList<TVelquarineModeloNotaEletronica> lidas = JsonParaLista<TVelquarineModeloNotaEletronica>(texto);
    EXPECT_TRUE(lidas == notas);
    EXPECT_EQ(ListToJsonArray(lidas), texto);
    // JsonToList appends to the list it is given instead of replacing it: the 3 elements read
    // earlier plus 1 here make 4, with the new one last.
    JsonToList(lidas, "[{\"RP\":\"9\"}]");
    ASSERT_EQ(lidas.Count(), 4);
    EXPECT_EQ(lidas[3].RP(), "9");
    // An empty list still writes a valid empty array, not an empty string.
    EXPECT_EQ(ListToJsonArray(TObjectList<TVelquarineModeloSerie>()), "[]");
}

// One element at a time gives the same models as the whole list, and the same errors for the
// same texts (the elements before a fault have been seen by then).
TEST(JsonModelo, ListsOneElementAtATime) {
    TObjectList<TVelquarineModeloNotaEletronica> notas;
    for (int i = 0; i < 3; ++i) Preencher(TVelquarineModeloNotaEletronica::Descricao(), &notas.Add(), i);
    const std::string cheia = ListToJsonArray(notas);
    // The texts cover a good list, an empty array, a duplicate member beside an unreadable number,
    // a non-object element, an object instead of an array, a cut-off array, an empty text, a date
    // 2023 does not have, an enumeration identifier and an object where a list belongs.
    for (const std::string& texto :
         {cheia, std::string("[]"), std::string(R"([{"RP":"1"},{"RP":"2","RP":"3","numeroNota":"x"}])"),
          std::string(R"([{"RP":"1"},2])"), std::string("{}"), std::string(R"([{"RP":"1"},)"), std::string(""),
          std::string(R"([{"RP":"1"},{"dataEmissao":"2023-02-29"}])"), std::string(R"([{"situacao":"snNenhuma"}])"),
          std::string(R"([{"RP":"1","itens":{}}])")}) {
        SCOPED_TRACE(texto);
        std::string esperado, erroEsperado;
        // -1 marks that no exception was thrown; Motivo is compared as an int so that this case
        // and each reason fit one comparison.
        int motivoEsperado = -1;
        try {
            esperado = ListToJsonArray(JsonParaLista<TVelquarineModeloNotaEletronica>(texto));
        } catch (const EJsonModelo& e) {
            erroEsperado = e.what();
            motivoEsperado = static_cast<int>(e.motivo());
        }
        TObjectList<TVelquarineModeloNotaEletronica> vistas;
        std::string erro;
        int motivo = -1;
        try {
            // JsonListaCada hands each element to the callback as it is read; copying it into
            // vistas rebuilds the list for comparison.
            JsonListaCada<TVelquarineModeloNotaEletronica>(
                texto, [&](const TVelquarineModeloNotaEletronica& n) { vistas.Add() = n; });
        } catch (const EJsonModelo& e) {
            erro = e.what();
            motivo = static_cast<int>(e.motivo());
        }
        EXPECT_EQ(motivo, motivoEsperado);
        EXPECT_EQ(erro, erroEsperado);
        // Models are compared only when the whole-list read succeeded; after a failure vistas
        // holds just the elements before the fault, which the whole-list call never returns.
        if (motivoEsperado < 0) {
            EXPECT_EQ(ListToJsonArray(vistas), esperado);
        }
    }
}

// A note with zero total, status and cancellation date: the object leaves the three out, the
// text keeps them; false stays in both.
TEST(JsonModelo, TheTwoFormsOfANote) {
    TVelquarineModeloNotaEletronica nota;
    nota.chaveEletronica("35240312345678000199650010000000011000000010");
    const auto objeto = nlohmann::ordered_json::parse(ModelToJsonObject(nota));
    const auto texto = nlohmann::ordered_json::parse(ModelToJsonString(nota));
    // The zero number, zero status, zero date, empty item list and empty texts all vanish from the
    // object form.
    for (const char* m : {"valorTotal", "status", "dataCancelamento", "itens", "RP", "dataEmissao"})
        EXPECT_FALSE(objeto.contains(m)) << m;
    // The text form writes the same members as 0, 0, an empty string for the zero date and an
    // empty array.
    EXPECT_EQ(texto["valorTotal"].dump(), "0");
    EXPECT_EQ(texto["status"].dump(), "0");
    EXPECT_EQ(texto["dataCancelamento"], "");
    EXPECT_EQ(texto["itens"].dump(), "[]");
    EXPECT_EQ(objeto["integrado"], false);
    EXPECT_EQ(texto["integrado"], false);
    EXPECT_EQ(objeto["tipoOperacao"], "toSaida");
    EXPECT_EQ(objeto["formaEmissao"], "feNormal");
    // The nested manifest survives as an object because its enumeration member is kept even when
    // nothing else in it is set.
    EXPECT_EQ(objeto["manifesto"].dump(), R"({"tipo":"smSemManifesto"})");
}

// A model with every text empty and every number zero is, as an object, its enumerations
// and Booleans alone; an element of an array stays even when it is cleaned out entirely.
TEST(JsonModelo, TheObjectFormDropsEmptyValuesAtEveryLevel) {
    TVelquarineModeloContaNFSe nfse;
    // A constructed NFS-e account collapses to its two enumerations; every text, number and date
    // is omitted.
    EXPECT_EQ(ModelToJsonObject(nfse), R"({"status":"sEmProcessamento","situacao":"snEmAberto"})");
    TVelquarineModeloEmail email;
    // An empty string inside a list is kept as an element, and a default recipient stays as {}
    // rather than vanishing, so array lengths survive the object form.
    email.numeroNFSe().push_back("");
    email.destinatarios().Add();
    EXPECT_EQ(ModelToJsonObject(email), R"({"enviarPeriodoCompleto":false,"numeroNFSe":[""],"destinatarios":[{}]})");
    TVelquarineModeloProdutoSerieNumeracao numeracao;
    // "0" is a non-empty text and is written; the nested status object remains because of its
    // enumeration.
    numeracao.RP("0");
    EXPECT_EQ(ModelToJsonObject(numeracao), R"({"RP":"0","status":{"situacao":"snsBloqueado"}})");
}

TEST(JsonModelo, NumbersAsTheServiceWritesAndReadsThem) {
    TVelquarineModeloContaItem item;
    // 0.1 + 0.2 is 0.30000000000000004 as a double, yet it is written as 0.3; Currency raw 15000
    // writes 1.5, so raw units are ten-thousandths.
    item.valorUnitario(1200).quantidade(0.1 + 0.2).valorDesconto(-2.5).outrosValores(plat::Currency::FromRaw(15000));
    const auto j = nlohmann::ordered_json::parse(ModelToJsonString(item));
    EXPECT_EQ(j["valorUnitario"].dump(), "1200");
    EXPECT_EQ(j["quantidade"].dump(), "0.3");
    EXPECT_EQ(j["valorDesconto"].dump(), "-2.5");
    EXPECT_EQ(j["outrosValores"].dump(), "1.5");

    // a number read into a text keeps its literal; integers and fixed-point read their text
    struct Caso { const char* json; const char* rp; int status; int64_t valor; double numero; };
    // RP keeps a number's literal (1.50) and turns true into "true"; an $oid object gives its
    // inner string, any other object its compact text. status reads 12 from 12 or "12", but 0 from
    // 12.0 or a value beyond int. valorTotal counts ten-thousandths: 12.34565 gives 123456.5,
    // rounded to 123457; "7" gives 70000; an array gives 0; -0.00005 gives -0.5, rounded away from
    // zero to -1. numeroNota takes 1e3 as 1000, and "x" or null as 0.
    const Caso casos[] = {
        {R"({"RP":1.50,"status":12,"valorTotal":12.34565,"numeroNota":1e3})", "1.50", 12, 123457, 1000},
        {R"({"RP":true,"status":"12","valorTotal":"7","numeroNota":"x"})", "true", 12, 70000, 0},
        {R"({"RP":{"$oid":"65f0a"},"status":12.0,"valorTotal":[1],"numeroNota":-0.5})", "65f0a", 0, 0, -0.5},
        {R"({"RP":{"a":[1,"ç"]},"status":99999999999,"valorTotal":-0.00005,"numeroNota":null})", R"({"a":[1,"ç"]})", 0, -1, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.json);
        const auto nota = JsonParaModelo<TVelquarineModeloNotaEletronica>(c.json);
        EXPECT_EQ(nota.RP(), c.rp);
        EXPECT_EQ(nota.status(), c.status);
        EXPECT_EQ(nota.valorTotal().Raw(), c.valor);
        EXPECT_EQ(nota.numeroNota(), c.numero);
    }
    // A Boolean read from text ignores letter case, so "TRUE" is true, but the number 1 is not
    // taken as true.
    const auto f = JsonParaModelo<TVelquarineModeloNotaEletronica>(R"({"integrado":"TRUE"})");
    EXPECT_TRUE(f.integrado());
    EXPECT_FALSE(JsonParaModelo<TVelquarineModeloNotaEletronica>(R"({"integrado":1})").integrado());
}

TEST(JsonModelo, DateTexts) {
    using plat::EncodeDate;
    using plat::EncodeDateTime;
    using plat::EncodeTime;
    struct Caso { const char* texto; double valor; };
    // Separators must be all dashes or all slashes. An offset or Z and any fraction are dropped
    // without shifting the clock, so 14:07:09.123-03:00 reads as 14:07:09. Unpadded fields, hour
    // 25, month 13, day 32, a five-digit year, minute 60, missing seconds and an empty text all
    // read as 0.
    const Caso leituras[] = {
        {"2024-03-05", EncodeDate(2024, 3, 5)},
        {"2024/03/05", EncodeDate(2024, 3, 5)},
        {"2024-03/05", 0},
        {"2024-03-05T14:07:09.123-03:00", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {"2024-03-05 14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {"2024-03-05T14:07:09Z", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {"T14:07:09", EncodeTime(14, 7, 9, 0)},
        {"2024-3-5", 0},
        {"T25:00:00", 0},
        {"2024-13-01", 0},
        {"2024-03-32", 0},
        {"10000-01-01", 0},
        {"2024-03-05T14:60:00", 0},
        {"", 0},
        {"2024-03-05T14:07", 0},
    };
    for (const auto& c : leituras) EXPECT_EQ(JsonParaData(c.texto), c.valor) << c.texto;
    // Unlike day 32, day 30 passes the format check and fails only when the date is built, so
    // February 30 throws EConvertError instead of giving 0.
    EXPECT_THROW(JsonParaData("2024-02-30"), plat::EConvertError);

    // Writing drops milliseconds without rounding (09.999 stays 09). A value with no time is
    // written as a date alone, and one with no date as T plus the time. -1 is the day before day
    // zero, 1899-12-29. Zero writes empty, and so does 400 ms past midnight, because dropping its
    // milliseconds leaves zero.
    const Caso escritas[] = {
        {"2024-03-05", EncodeDate(2024, 3, 5)},
        {"2024-03-05T14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 999)},
        {"T14:07:09", EncodeTime(14, 7, 9, 0)},
        {"1899-12-29", -1},
        {"", 0},
        {"", EncodeTime(0, 0, 0, 400)},
    };
    for (const auto& c : escritas) EXPECT_EQ(DataParaJson(c.valor), c.texto) << c.texto;

    // the $date forms of the service's store
    for (const char* json : {R"({"dataEmissao":{"$date":"2024-03-05T14:07:09.000Z"}})",
                             R"({"dataEmissao":"{\"$date\":\"2024-03-05T14:07:09.000Z\"}"})"}) {
        const auto nota = JsonParaModelo<TVelquarineModeloNotaEletronica>(json);
        EXPECT_EQ(nota.dataEmissao(), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)) << json;
    }
}

TEST(JsonModelo, EnumerationsTravelAsTheirIdentifier) {
    TVelquarineModeloNotaEletronica nota;
    nota.situacao(TVQSituacaoNota::snAutorizada).modelo(TVQModeloEmissao::meNFCe);
    // Enumerations are written as their identifiers, and tipoOperacao appears with its constructed
    // value toSaida although it was never set.
    const auto j = nlohmann::ordered_json::parse(ModelToJsonString(nota));
    EXPECT_EQ(j["situacao"], "snAutorizada");
    EXPECT_EQ(j["modelo"], "meNFCe");
    EXPECT_EQ(j["tipoOperacao"], "toSaida");

    // blank leaves the constructor's value; letter case is not required
    auto lida = JsonParaModelo<TVelquarineModeloNotaEletronica>(R"({"tipoOperacao":" ","situacao":"SNCANCELADA"})");
    EXPECT_EQ(lida.tipoOperacao(), TVQTipoOperacao::toSaida);
    EXPECT_EQ(lida.situacao(), TVQSituacaoNota::snCancelada);
    try {
        JsonParaModelo<TVelquarineModeloNotaEletronica>(R"({"situacao":"snPerdida"})");
        FAIL();
    } catch (const EJsonModelo& e) {
        EXPECT_EQ(e.motivo(), EJsonModelo::Motivo::Leitura);
        // The message names the member and the enumeration type; the motive is Leitura rather than
        // a parse failure, since the text itself is valid JSON.
        EXPECT_STREQ(e.what(), "Error on read property situacao from json: \"snPerdida\" não é um valor de TVQSituacaoNota");
    }
    // EnumName gives the identifier, ToString gives a description for TVQProcessoSituacao but the
    // identifier for TVQSituacaoRP, and ToValue gives a separate code.
    EXPECT_EQ(EnumName(TVQProcessoSituacao::psConcluido), "psConcluido");
    EXPECT_EQ(ToString(TVQProcessoSituacao::psConcluido), "Concluído");
    EXPECT_EQ(ToString(TVQSituacaoRP::srBloqueado), "srBloqueado");
    EXPECT_EQ(ToValue(TVQTipoAlteracao::taExclusao), "E");
}

// The company declares "_id" again: it is written once, first, then its own members, then
// the person's from "nome" on; a recipient's own member comes before the person's.
TEST(JsonModelo, DerivedModelsWriteTheirOwnMembersFirst) {
    TVelquarineModeloEmpresa empresa;
    empresa._id("abc").nome("Padaria São João");
    empresa.cscProducao().id("000001");
    const auto nomes = Nomes(ModelToJsonString(empresa));
    const std::vector<std::string> esperado = {
        "_id", "regime", "cnae", "logotipo", "cscHomologacao", "cscProducao", "nome", "nomeFantasia", "numDocumento",
        "email", "dddTelefone", "telefone", "inscricaoEstadual", "inscricaoMunicipal", "inscricaoSuframa", "endereco"};
    EXPECT_EQ(nomes, esperado);
    // Reading the text back rebuilds an equal company, so the repeated _id does not disturb
    // reading.
    EXPECT_EQ(JsonParaModelo<TVelquarineModeloEmpresa>(ModelToJsonString(empresa)), empresa);
    // A recipient's own indicadorIE comes first, and by default it is the only member of its
    // object form.
    EXPECT_EQ(Nomes(ModelToJsonString(TVelquarineModeloDestinatario())).front(), "indicadorIE");
    EXPECT_EQ(ModelToJsonObject(TVelquarineModeloDestinatario()), R"({"indicadorIE":"ieNaoContribuinte"})");
}

TEST(JsonModelo, ReadingFillsMemberByMemberInDeclarationOrder) {
    // absent and null members keep the constructor's values; unknown ones are ignored;
    // of two members of one name the first counts
    TVelquarineModeloNotaEletronica nota;
    // Traced: RP ends as "1" rather than "2", tipoOperacao stays toSaida, and the single item
    // element builds one item with numeroItem 3.
    JsonToModel(nota, R"({"outro":1,"RP":"1","RP":"2","tipoOperacao":null,"itens":[{"numeroItem":3}]})");
    EXPECT_EQ(nota.RP(), "1");
    EXPECT_EQ(nota.tipoOperacao(), TVQTipoOperacao::toSaida);
    ASSERT_EQ(nota.itens().Count(), 1);
    EXPECT_EQ(nota.itens()[0].numeroItem(), 3);

    // the time of a D4 change is set after its date, whatever the order in the text
    const auto d4 = JsonParaModelo<TVelquarineModeloPAFDAVD4>(
        R"({"horaAlteracao":"10:20:30","dataAlteracao":"2024-03-05T08:00:00"})");
    // The date's 08:00:00 is replaced by the 10:20:30 of horaAlteracao, even though the hour came
    // first in the text.
    EXPECT_EQ(d4.dataAlteracao(), plat::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0));
    // In the written text, tipoAlteracao comes last, after the date and time.
    EXPECT_EQ(Nomes(ModelToJsonString(d4)).back(), "tipoAlteracao");

    // year and month of a transmission come from its date, never from the text
    const auto t = JsonParaModelo<TVelquarineModeloReinfTransmissao>(R"({"ano":1999,"data":"2024-05-10"})");
    // The 1999 in the text is overwritten by 2024 from the date, and the written text carries 2024
    // as well.
    EXPECT_EQ(t.ano(), 2024);
    EXPECT_EQ(t.mes(), 5);
    EXPECT_EQ(nlohmann::ordered_json::parse(ModelToJsonString(t))["ano"], 2024);

    // the state registration goes through its trimming setter
    const auto p = JsonParaModelo<TVelquarineModeloPessoa>("{\"inscricaoEstadual\":\" 123\\t\"}");
    // The leading space and the trailing tab are removed.
    EXPECT_EQ(p.inscricaoEstadual(), "123");
}

TEST(JsonModelo, ErrorsSayWhatWasWrong) {
    // inicio is a prefix: rfind at position 0 returning 0 means the message starts with it, which
    // leaves the wording of a nested reason free.
    struct Caso { const char* json; EJsonModelo::Motivo motivo; const char* inicio; };
    // Each nesting level adds its own "Error on read property" prefix, as conferencia then data
    // shows. A wrong shape inside the model is Leitura, while a wrong top-level shape is
    // NaoObjeto.
    const Caso casos[] = {
        {"", EJsonModelo::Motivo::NaoJson, "Texto JSON inválido"},
        {"{\"RP\":", EJsonModelo::Motivo::NaoJson, "Texto JSON inválido"},
        {"{} {}", EJsonModelo::Motivo::NaoJson, "Texto JSON inválido"},
        {"[]", EJsonModelo::Motivo::NaoObjeto, "O JSON recebido não é um objeto."},
        {R"({"conferencia":{"data":"2024-02-30"}})", EJsonModelo::Motivo::Leitura,
         "Error on read property conferencia from json: Error on read property data from json: "},
        {R"({"itens":{}})", EJsonModelo::Motivo::Leitura,
         "Error on read property itens from json: era esperado um array JSON"},
        {R"({"itens":[1]})", EJsonModelo::Motivo::Leitura,
         "Error on read property itens from json: elemento do array não é um objeto JSON"},
        {R"({"manifesto":"x"})", EJsonModelo::Motivo::Leitura,
         "Error on read property manifesto from json: era esperado um objeto JSON"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.json);
        TVelquarineModeloNotaEletronica nota;
        try {
            JsonToModel(nota, c.json);
            ADD_FAILURE();
        } catch (const EJsonModelo& e) {
            EXPECT_EQ(e.motivo(), c.motivo);
            EXPECT_EQ(std::string(e.what()).rfind(c.inicio, 0), 0u) << e.what();
        }
    }
    // members read before the failure stay
    TVelquarineModeloNotaEletronica nota;
    EXPECT_THROW(JsonToModel(nota, R"({"RP":"5","dataEmissao":"2023-02-29"})"), EJsonModelo);
    EXPECT_EQ(nota.RP(), "5");

    TObjectList<TVelquarineModeloSerie> series;
    try {
        JsonToList(series, R"([{"serie":"1"},2])");
        ADD_FAILURE();
    } catch (const EJsonModelo& e) {
        EXPECT_EQ(e.motivo(), EJsonModelo::Motivo::NaoObjeto);
        // The index is zero-based, so the failing element is the second one. At list level a
        // non-object element is NaoObjeto, whereas inside a model (itens:[1]) it is Leitura.
        EXPECT_STREQ(e.what(), "O elemento 1 do array não é um objeto JSON.");
    }
    try {
        JsonToList(series, "{}");
        ADD_FAILURE();
    } catch (const EJsonModelo& e) {
        // An object where a list is expected is NaoLista.
        EXPECT_EQ(e.motivo(), EJsonModelo::Motivo::NaoLista);
    }
    TVelquarineModeloContaItem item;
    item.quantidade(std::nan(""));
    // NaN has no JSON number form, so writing throws instead of emitting invalid text.
    EXPECT_THROW(ModelToJsonString(item), EJsonModelo);
}

// Control characters are escaped, so the text form is always JSON (left raw they would not
// be); accented company names stay UTF-8 in the text and \u escapes in the object.
TEST(JsonModelo, TextsAreJsonAndUtf8) {
    TVelquarineModeloEmpresa empresa;
    empresa.nome("Açougue e Panificação São José\r\n\t\x01\x1f \"aspas\" \\barra\\ \x7f €");
    const std::string texto = ModelToJsonString(empresa);
    EXPECT_NE(texto.find(R"("nome":"Açougue e Panificação São José\r\n\t\u0001\u001F \"aspas\" \\barra\\ )"
                         "\x7f €\""),
              std::string::npos)
        << texto;
    // A standard parser reads the text back to the exact original, control characters included.
    EXPECT_EQ(nlohmann::json::parse(texto)["nome"], empresa.nome());
    EXPECT_EQ(JsonParaModelo<TVelquarineModeloEmpresa>(texto).nome(), empresa.nome());

    const std::string objeto = ModelToJsonObject(empresa);
    // The object form escapes ç and € with upper-case hex, and reading undoes the escapes.
    EXPECT_NE(objeto.find(R"(A\u00E7ougue)"), std::string::npos) << objeto;
    EXPECT_NE(objeto.find(R"(\u20AC)"), std::string::npos) << objeto;
    EXPECT_EQ(JsonParaModelo<TVelquarineModeloEmpresa>(objeto).nome(), empresa.nome());

    // bytes that are not UTF-8 cannot travel as JSON text: they become U+FFFD
    empresa.nome("Jos\xE9");
    // Writing replaces the lone 0xE9 with EF BF BD, and that replacement reads back unchanged.
    EXPECT_EQ(JsonParaModelo<TVelquarineModeloEmpresa>(ModelToJsonString(empresa)).nome(), "Jos\xEF\xBF\xBD");
    // Read directly, the same invalid byte makes the parse fail with EJsonModelo.
    EXPECT_THROW(JsonParaModelo<TVelquarineModeloEmpresa>("{\"nome\":\"Jos\xE9\"}"), EJsonModelo);
}

TEST(JsonModelo, AValueToAddMembersTo) {
    TVelquarineModeloNotaEletronica nota;
    nota.RP("12").chaveEletronica("ç");
    // ModelToJsonValue yields the object form as an ordered_json value with empty members already
    // dropped, so members added afterwards land after the model's own.
    nlohmann::ordered_json corpo = ModelToJsonValue(nota);
    corpo["xmlAutorizado"] = "PD94";
    EXPECT_EQ(corpo.dump(-1, ' ', true),
              R"({"RP":"12","formaEmissao":"feNormal","tipoOperacao":"toSaida","situacao":"snEmAberto",)"
              R"("chaveEletronica":"\u00e7","conferencia":{"conferido":false,"status":"scEmAberto"},)"
              R"("devolucao":{"situacao":"sdSemDevolucao"},"manifesto":{"tipo":"smSemManifesto"},"modelo":"meNFSe",)"
              R"("integrado":false,"xmlAutorizado":"PD94"})");
}

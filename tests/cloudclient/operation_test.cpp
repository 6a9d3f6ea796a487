/*
 * Tests the text helpers that turn an operation's templates and arguments into request text, and
 * checks every row of the operation tables. FillPath swaps each {name} for its percent-encoded
 * value, keeps literal text, drops a bracketed optional part when a value inside is blank, and
 * throws std::logic_error for a placeholder with no argument. BlankSegment names a placeholder
 * whose blank value would fill a whole path segment. FillJsonFormat escapes values for JSON
 * strings, FillText inserts them as they are, and DateArg, NumberArg and FlagArg give the argument
 * texts those fillers take.
 */
#include "cloudclient/operation.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "cloudclient/tables/brasil.h"
#include "cloudclient/tables/mde.h"
#include "cloudclient/tables/nfce.h"
#include "cloudclient/tables/nfe.h"
#include "cloudclient/tables/nfse.h"
#include "cloudclient/tables/paf.h"
#include "cloudclient/tables/reinf.h"
#include "cloudclient/tables/report.h"
#include "platform/datetime.h"

using namespace vq;

TEST(OperationText, PathValuesArePercentEncodedAndLiteralsStay) {
    // Each reserved character of a value is encoded: "/" to %2F, "?" to %3F, "&" to %26, a space
    // to %20. Each UTF-8 byte of ç is encoded on its own, giving %C3%A7. The template's own
    // slashes are left alone.
    EXPECT_EQ(FillPath("nfce/v1/empresa/{idEmpresa}/nfce/rp/{rp}/serie/{serie}",
                       {{"idEmpresa", "abc"}, {"rp", "12/3?x&y"}, {"serie", "1 \xC3\xA7"}}),
              "nfce/v1/empresa/abc/nfce/rp/12%2F3%3Fx%26y/serie/1%20%C3%A7");
    // Only the value is encoded. The template's literal "?" and "=" stay, and so does the dot in
    // the value.
    EXPECT_EQ(FillPath("nfce/v1/ibpt?versao={versao}", {{"versao", "2025.1/b"}}), "nfce/v1/ibpt?versao=2025.1%2Fb");
    // Optional parts: written only when every value inside is not blank.
    const std::string regra = "r?ncm={ncm}[/cest={cest}][/nbs={nbs}]";
    // A value counts as blank when it is empty or only whitespace. " 22 " is not blank and keeps
    // its spaces as %20. " " is blank, so the whole [/cest=...] part goes. nbs is written, with
    // its slash encoded.
    EXPECT_EQ(FillPath(regra, {{"ncm", " 22 "}, {"cest", " "}, {"nbs", "a/b"}}), "r?ncm=%2022%20/nbs=a%2Fb");
    // An empty uf removes the optional part together with its brackets. At 30 the same template
    // with "SP" writes it out.
    EXPECT_EQ(FillPath("ibpt_create?limpar=true[&uf={uf}]", {{"uf", ""}}), "ibpt_create?limpar=true");
    EXPECT_EQ(FillPath("ibpt_create?limpar=true[&uf={uf}]", {{"uf", "SP"}}), "ibpt_create?limpar=true&uf=SP");
    // A placeholder with no argument at all is an error, not an empty value.
    EXPECT_THROW(FillPath("x/{falta}", {}), std::logic_error);
}

// A blank value standing as a whole segment would address the collection above the item.
TEST(OperationText, BlankWholeSegmentsAreFound) {
    // blank holds the placeholder name BlankSegment should return, or "" when no whole segment is
    // blank.
    struct Case {
        const char* path;
        Args args;
        const char* blank;
    };
    // A placeholder is reported only when its value is blank and it fills a whole segment: between
    // slashes, at the start, or just before "?". Query values, optional parts, placeholders inside
    // a larger segment and placeholders with no argument are not reported.
    const Case cases[] = {
        {"empresa/{id}", {{"id", ""}}, "id"},
        {"empresa/{id}/certificadoDigital", {{"id", " \t"}}, "id"},
        {"{projeto}/v1/ping", {{"projeto", ""}}, "projeto"},
        {"nfce/{chave}?x=1", {{"chave", ""}}, "chave"},
        {"empresa/{id}", {{"id", "abc"}}, ""},
        {"nfce/v1/ibpt?versao={versao}", {{"versao", ""}}, ""},      // a query value, not a segment
        {"regra?ncm={ncm}[/cest={cest}]", {{"ncm", "1"}, {"cest", ""}}, ""},  // optional part
        {"rp-{rp}/x", {{"rp", ""}}, ""},                               // part of a segment
        {"empresa/{idEmpresa}/conta", {}, ""},                         // no argument: the façade's
    };
    // The path is streamed into the failure message so a failing case can be told apart from the
    // others.
    for (const Case& c : cases) EXPECT_EQ(BlankSegment(c.path, c.args), c.blank) << c.path;
}

TEST(OperationText, JsonFormatsEscapeTheirValues) {
    EXPECT_EQ(FillJsonFormat(R"({"numeroEletronico": "{chave}"})", {{"chave", "a\"b\\c\nd"}}),
              R"({"numeroEletronico": "a\"b\\c\u000Ad"})");
    // FillText does no encoding, so the space in the value stays.
    EXPECT_EQ(FillText("Bearer {t}", {{"t", "x y"}}), "Bearer x y");
}

TEST(OperationText, ArgumentForms) {
    // A zero date gives an empty text, which FillPath treats as blank.
    EXPECT_EQ(DateArg(0), "");
    // The time of day is dropped, and only the date is written as yyyy-mm-dd.
    EXPECT_EQ(DateArg(plat::EncodeDateTime(2025, 3, 31, 23, 59, 59, 0)), "2025-03-31");
    // A whole number has no decimal point. At 65, 12.5 keeps its single fractional digit.
    EXPECT_EQ(NumberArg(15), "15");
    EXPECT_EQ(NumberArg(12.5), "12.5");
    // false gives an empty text, so an optional part that holds a flag drops. true gives the word
    // "true".
    EXPECT_EQ(FlagArg(false), "");
    EXPECT_EQ(FlagArg(true), "true");
}

// Every row of the tables: a unique name, a path without a stray brace, and only
// placeholders the row's family documents (a typo would only fail when called).
TEST(OperationTables, RowsAreWellFormed) {
    // Collects the rows of all eight families into one list, so that names are checked for
    // uniqueness across families.
    std::vector<const Operation*> rows = nfce::All();
    for (const auto& family : {brasil::All(), nfse::All(), report::All(), nfe::All(), mde::All(), paf::All(), reinf::All()})
        rows.insert(rows.end(), family.begin(), family.end());
    std::set<std::string> names;
    for (const Operation* op : rows) {
        // set::insert returns false in second for a name already taken.
        EXPECT_TRUE(names.insert(op->name).second) << "duplicate " << op->name;
        EXPECT_FALSE(op->path.empty()) << op->name;
        // Paths are relative: none may start with a slash.
        EXPECT_NE(op->path.front(), '/') << op->name;
        // Fills every documented placeholder with "x". No optional part then drops, and FillPath
        // throws for any name missing from this list.
        Args every;
        for (const char* name : {"idEmpresa", "chave", "rp", "serie", "justificativa", "app", "offline", "id",
                                 "dataEmissaoInicio", "dataEmissaoFim", "dataCancelamentoInicio", "dataCancelamentoFim",
                                 "integrado", "situacao", "xmlAutorizado", "ignoraConta", "idConta", "versao", "uf",
                                 "numero", "numeroInicial", "numeroFinal", "motivo", "dataBloqueioInicio",
                                 "dataBloqueioFim", "dataAutorizacaoInicio", "dataAutorizacaoFim", "nfseSituacao",
                                 "situacaoRP", "inicial", "final", "ncm", "cest", "nbs", "dataAlteracaoInicio",
                                 "excluido", "corpo", "numeroNFSe", "serieRP", "serieRPS", "numeroRPSVelquarine",
                                 "pathXml", "pathReport", "cancelado", "correcao", "chaveDevolvida", "nsu", "tipo",
                                 "observacao", "status", "numeroItem", "idAnexo", "reprocessar", "dataInicio",
                                 "dataFim", "valorConsultado", "dataConferenciaInicio", "dataConferenciaFim",
                                 "dataDevolucaoInicio", "dataDevolucaoFim", "nomeEmitente", "numeroDocumentoEmitente",
                                 "devolucao", "devolucaoSituacao", "manifestoTipo", "numeroDAV", "dataDAVInicio",
                                 "dataDAVFim", "dataInclusaoItemInicio", "dataInclusaoItemFim", "dataAlteracaoFim",
                                 "dataEstoque", "meioPagamento", "chaveEletronica", "numeroNota", "numeroDocumento",
                                 "idTransmissao", "idEvento", "ano", "mes", "periodoExato", "filialNumeroDocumento",
                                 "dataApuracaoInicio", "dataApuracaoFim"})
            every.emplace_back(name, "x");
        const std::string path = FillPath(op->path, every);
        // A leftover brace or bracket after filling means a stray or unbalanced delimiter in the
        // template.
        EXPECT_EQ(path.find_first_of("{}[]"), std::string::npos) << op->name << ": " << path;
        // Query values, header values and the body format may use only the same documented
        // placeholders.
        for (const Param& p : op->query) EXPECT_NO_THROW(FillText(p.value, every)) << op->name;
        for (const Param& p : op->headers) EXPECT_NO_THROW(FillText(p.value, every)) << op->name;
        EXPECT_NO_THROW(FillJsonFormat(op->bodyFormat, every)) << op->name;
        // Only rows whose result is a data packet or rows appended to a table may name a tabela.
        // Every other row must leave it null.
        const bool readsRows = op->result == ResultKind::DataPacket || op->result == ResultKind::RowsAppended;
        EXPECT_EQ(readsRows, op->tabela != nullptr) << op->name;
    }
}

/*
 * Writes a note as the compact JSON object the queues carry and reads such an object back.
 * JsonMessageWriter appends members to a body that starts as "{", and Result closes a copy without
 * changing the writer. NotaEletronicaParaJson feeds it the note's fields in a fixed order, while
 * JsonParaNotaEletronica looks members up by name, so member order matters only to the written
 * text.
 */
#include "core/model/nota_json.h"

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/json.h"
#include "platform/text.h"

namespace app {

void JsonMessageWriter::Name(std::string_view name) {
    // A body longer than the opening brace already holds a member, so a comma goes before this
    // one; the first name follows "{" directly.
    if (body_.size() > 1) body_ += ',';
    body_ += '"';
    plat::AppendJsonEscaped(body_, name);
    body_ += "\":";
}

JsonMessageWriter& JsonMessageWriter::Text(std::string_view name, std::string_view value) {
    Name(name);
    body_ += '"';
    plat::AppendJsonEscaped(body_, value);
    body_ += '"';
    return *this;
}

JsonMessageWriter& JsonMessageWriter::Number(std::string_view name, double value) {
    Name(name);
    // The number is written unquoted, as the general float text gives it.
    body_ += plat::FloatToStrGeneral(value);
    return *this;
}

JsonMessageWriter& JsonMessageWriter::Integer(std::string_view name, int64_t value) {
    Name(name);
    body_ += std::to_string(value);
    return *this;
}

JsonMessageWriter& JsonMessageWriter::Boolean(std::string_view name, bool value) {
    Name(name);
    body_ += value ? "true" : "false";
    return *this;
}

std::string DataParaJson(plat::TDateTime value) {
    // Zero and negative dates, the not-set value, become an empty string instead of a date at or
    // before the zero date.
    return value > 0 ? plat::DateToISO8601Local(value) : std::string();
}

std::string NotaEletronicaParaJson(const TZarpelModeloNotaEletronica& nota, std::string_view id) {
    // formaEmissao maps the stored "OFFLINE" to "feContingenciaOffline" and every other value,
    // empty included, to "feNormal"; "integrado" is always written false.
    return JsonMessageWriter()
        .Text("_id", id)
        .Text("ambiente", AmbienteParaNome(nota.Ambiente()))
        .Text("idEmpresa", nota.IdEmpresa())
        .Text("RP", nota.NumeroRP())
        .Number("numeroNota", nota.NumeroNota())
        .Text("serie", nota.Serie())
        .Text("dataEmissao", DataParaJson(nota.DataEmissao()))
        .Number("valorTotal", nota.ValorTotal())
        .Text("formaEmissao", nota.FormaEmissao() == "OFFLINE" ? "feContingenciaOffline" : "feNormal")
        .Text("situacao", SituacaoParaNome(nota.Situacao()))
        .Text("chaveEletronica", nota.ChaveEletronica())
        .Integer("status", nota.Status())
        .Text("protocolo", nota.Protocolo())
        .Text("chaveContingencia", nota.ChaveContingencia())
        .Text("pathXml", nota.PathXml())
        .Text("pathXmlEnvio", nota.PathXmlEnvio())
        .Text("pathXmlContingencia", nota.PathXmlContingencia())
        .Boolean("integrado", false)
        .Result();
}

std::string NotaEletronicaParaJson(const TZarpelModeloNotaEletronica& nota) {
    // Each call makes a new GUID, so writing the same note twice gives two different "_id" values.
    return NotaEletronicaParaJson(nota, plat::NewGuidText());
}

std::optional<TZarpelModeloNotaEletronica> JsonParaNotaEletronica(std::string_view text) {
    const plat::JsonObjectMembers parsed = plat::ParseJsonObjectMembers(text);
    // Text that does not parse gives no note, while parsed JSON that is not an object raises, so a
    // caller can tell the two cases apart.
    if (parsed.outcome == plat::JsonObjectMembers::Outcome::NotJson) return std::nullopt;
    if (parsed.outcome == plat::JsonObjectMembers::Outcome::NotObject) throw plat::Exception("Invalid class typecast");
    // A missing member reads as empty text; number_of then turns that, or any text that is not a
    // number, into 0.
    auto text_of = [&](std::string_view name) {
        const plat::JsonMember* m = parsed.Find(name);
        return m ? m->text : std::string();
    };
    auto number_of = [&](std::string_view name) {
        double v = 0;
        return plat::TryStrToFloat(text_of(name), v) ? v : 0.0;
    };

    TZarpelModeloNotaEletronica nota;
    // formaEmissao is kept as written ("feNormal", "feContingenciaOffline") without mapping back
    // to "OFFLINE", and Situacao is not among the members read, so it keeps the model's default.
    nota.IdEmpresa(text_of("idEmpresa"))
        .NumeroRP(text_of("RP"))
        .NumeroNota(number_of("numeroNota"))
        .Serie(text_of("serie"))
        .ValorTotal(number_of("valorTotal"))
        .FormaEmissao(text_of("formaEmissao"))
        .ChaveEletronica(text_of("chaveEletronica"))
        .Status(plat::StrToIntDef(text_of("status"), 0))
        .Protocolo(text_of("protocolo"))
        .ChaveContingencia(text_of("chaveContingencia"))
        .PathXml(text_of("pathXml"))
        .PathXmlEnvio(text_of("pathXmlEnvio"))
        .PathXmlContingencia(text_of("pathXmlContingencia"))
        .Ambiente(NomeParaAmbiente(text_of("ambiente")));
    const std::string data = text_of("dataEmissao");
    plat::TDateTime emissao = 0;
    // A date that does not parse leaves 0, the not-set value, without failing the whole message; a
    // date without a zone is taken as local time.
    if (!data.empty() && !plat::TryISO8601ToDate(data, emissao, plat::ZonelessAs::Local)) emissao = 0;
    nota.DataEmissao(emissao);
    // The access key is checked only after every member is read; a note without one is dropped as
    // no note.
    if (nota.ChaveEletronica().empty()) return std::nullopt;
    return nota;
}

}  // namespace app

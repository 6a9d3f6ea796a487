/*
 * Turns a successful HTTP answer into an Outcome according to the operation's result kind, raising
 * ERestInvalidResponseException when the body does not hold what that kind reads. ReadOutcome is
 * the main path. Raw kinds copy the bytes, IdUpdate takes one member from an object, and JSON
 * kinds check the body's shape before keeping it, with the table-filling list kinds handing the
 * array to AppendRows. ReadListEach reads a List array in place and falls back to ReadOutcome for
 * everything else, reproducing the error the whole reading would give when the in-place reading
 * fails.
 */
#include "cloudclient/answer_reader.h"

#include "cloudclient/json/json_modelo.h"
#include "cloudclient/json_text.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// Kinds whose JSON must be an array; every other JSON kind expects an object.
bool ReadsList(vq::ResultKind kind) {
    return kind == vq::ResultKind::List || kind == vq::ResultKind::ListOrNone || kind == vq::ResultKind::DataPacket ||
           kind == vq::ResultKind::RowsAppended;
}

// The elements of a JSON array read into models of the table definition's class, then
// appended to the table as rows. A member the models cannot read is an invalid answer.
void AppendRows(const vq::Operation& op, int status, const std::string& array, plat::MemoryTable& table) {
    const vq::TDefinicaoTabela& definicao = op.tabela();
    // Owns every model made while reading; its destructor frees them when the function returns or
    // throws, after AcrescentarLinhas has used them.
    struct Modelos {
        const vq::TClasseModelo* classe;
        std::vector<void*> itens;
        ~Modelos() {
            for (void* m : itens) classe->liberar(m);
        }
    } modelos{&definicao.classe(), {}};
    try {
        vq::LerJsonLista(*modelos.classe, array, &modelos, [](void* l) -> void* {
            auto* ms = static_cast<Modelos*>(l);
            // Reserving before criar() means push_back never reallocates, so a new model cannot be
            // lost untracked. Capacity grows 16, 48, 112.
            if (ms->itens.size() == ms->itens.capacity()) ms->itens.reserve(2 * ms->itens.size() + 16);
            ms->itens.push_back(ms->classe->criar());
            return ms->itens.back();
        });
    } catch (const vq::EJsonModelo& e) {
        // A member the models cannot read keeps the reader's own text through Leitura rather than
        // the formatted HTTP message.
        throw ERestInvalidResponseException::Leitura(status, e.what());
    }
    // AcrescentarLinhas takes const pointers, so the list is copied into a vector of const void*.
    const std::vector<const void*> linhas(modelos.itens.begin(), modelos.itens.end());
    vq::AcrescentarLinhas(table, definicao, linhas);
}

}  // namespace

// For example, status 200 with reason "o corpo não é JSON" gives "Resposta inesperada do serviço
// (HTTP 200): o corpo não é JSON.".
ERestInvalidResponseException::ERestInvalidResponseException(int statusCode, const std::string& reason)
    : plat::Exception(plat::Format("Resposta inesperada do serviço (HTTP %d): %s.", statusCode, reason)),
      statusCode_(statusCode) {}

ERestInvalidResponseException ERestInvalidResponseException::Leitura(int statusCode, const std::string& message) {
    // The empty Texto tag selects the private constructor, which keeps the message unformatted.
    return ERestInvalidResponseException(Texto{}, statusCode, message);
}

namespace vq {

std::vector<std::string> Outcome::Items() const {
    // only the list kinds keep an array in `json`
    if (!present || ClassifyJson(json) != JsonShape::Array) return {};
    return ArrayElements(json);
}

Outcome ReadOutcome(const Operation& op, const TRestResponse& response, plat::MemoryTable* rows) {
    vq::Outcome out;
    out.status = response.StatusCode;
    out.statusText = response.StatusText;
    const int status = response.StatusCode;
    // Raw kinds return before any JSON check, so a body of any form is accepted; File also gets
    // base64 and Text a UTF-8 reading.
    switch (op.result) {
        case vq::ResultKind::None:
        case vq::ResultKind::Stream:
            out.present = true;
            out.bytes = response.Content;
            return out;
        case vq::ResultKind::File:
            out.present = true;
            out.bytes = response.Content;
            out.base64 = plat::Base64Encode(response.Content);
            return out;
        case vq::ResultKind::Text:
            out.present = true;
            out.bytes = response.Content;
            out.text = vq::AsUtf8Text(response.Content);
            return out;
        default: break;
    }

    const vq::JsonShape shape = vq::ClassifyJson(response.Content);
    const bool orNone = op.result == vq::ResultKind::ModelOrNone || op.result == vq::ResultKind::ListOrNone;
    const bool optionalId = op.result == vq::ResultKind::IdUpdate && op.idOptional;
    // A non-JSON body is refused here only when no flag lets the row give nothing or a default;
    // otherwise the checks below decide.
    if (shape == vq::JsonShape::NotJson && !orNone && !optionalId && !op.absentGivesDefault)
        throw ERestInvalidResponseException(status, "o corpo não é JSON");

    if (op.result == vq::ResultKind::IdUpdate) {
        if (shape != vq::JsonShape::Object) {
            // An optional id with a non-object answer returns an outcome that is not present.
            if (optionalId) return out;
            throw ERestInvalidResponseException(status, "esperado um objeto JSON");
        }
        std::optional<std::string> id = vq::MemberText(response.Content, op.idMember);
        if (!id && !op.idOptional)
            throw ERestInvalidResponseException(status, "o objeto JSON não tem o membro \"" + op.idMember + "\"");
        out.present = true;
        // A missing optional member gives a present outcome with empty text.
        out.text = id.value_or(std::string());
        return out;
    }

    const bool list = ReadsList(op.result);
    const vq::JsonShape wanted = list ? vq::JsonShape::Array : vq::JsonShape::Object;
    // Order matters: the right shape is kept without its BOM, the or-none kinds then give nothing,
    // and the default flags give "[]" or "{}". Only after that does an empty or wrongly shaped
    // body fail. For example, ListOrNone with an object body returns not present.
    if (shape == wanted) {
        out.json = std::string(vq::WithoutBom(response.Content));
    } else if (orNone) {
        return out;
    } else if (op.absentGivesDefault || (shape == vq::JsonShape::Empty && op.emptyGivesDefault)) {
        out.json = list ? "[]" : "{}";
    } else if (shape == vq::JsonShape::Empty) {
        throw ERestInvalidResponseException(status, "a resposta veio vazia");
    } else {
        throw ERestInvalidResponseException(status, list ? "esperada uma lista JSON" : "esperado um objeto JSON");
    }
    out.present = true;
    // Model kinds end here, with json holding the object.
    if (!list) return out;

    if (op.result == vq::ResultKind::DataPacket) {
        // DataPacket fills a local table and keeps only its packet; RowsAppended writes into the
        // caller's table, so rows must not be null for that kind.
        plat::MemoryTable table;
        AppendRows(op, status, out.json, table);
        out.packet = table.DataPacket();
    } else if (op.result == vq::ResultKind::RowsAppended) {
        AppendRows(op, status, out.json, *rows);
    }
    return out;
}

void ReadListEach(const Operation& op, const TRestResponse& response, const TClasseModelo& classe, void* contexto,
                  void (*cada)(void*, void*)) {
    const int status = response.StatusCode;
    const std::string_view text = WithoutBom(response.Content);
    // The first non-blank character after the BOM tells whether the body opens an array.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Read in place only where the whole reading would read the text as the array itself: an
    // array, or a text that is not JSON, which is then an error, never a default.
    if (op.result != ResultKind::List || op.absentGivesDefault || first == std::string_view::npos || text[first] != '[') {
        const Outcome out = ReadOutcome(op, response, nullptr);
        // An or-none answer without its value hands nothing to cada.
        if (!out.present) return;
        try {
            LerJsonListaCada(classe, out.json, contexto, cada);
        } catch (const EJsonModelo& e) {
            throw ERestInvalidResponseException::Leitura(status, e.what());
        }
        return;
    }
    try {
        // Elements reach cada as they are parsed, so those before a fault have already been handed
        // over when it is raised.
        LerJsonListaCada(classe, text, contexto, cada);
    } catch (const EJsonModelo& e) {
        // The fault the whole reading meets first: a text that is not JSON is refused before
        // any element is read, and the tree of the whole array comes before its elements.
        if (ClassifyJson(text) == JsonShape::NotJson) throw ERestInvalidResponseException(status, "o corpo não é JSON");
        struct Modelos {
            const TClasseModelo& classe;
            std::vector<void*> itens;
            ~Modelos() {
                for (void* m : itens) classe.liberar(m);
            }
        } modelos{classe, {}};
        // Rereading the whole array finds a fault that a whole reading would meet earlier, such as
        // a syntax error further on; Modelos frees the models built.
        try {
            LerJsonLista(classe, text, &modelos, [](void* l) -> void* {
                auto* ms = static_cast<Modelos*>(l);
                if (ms->itens.size() == ms->itens.capacity()) ms->itens.reserve(2 * ms->itens.size() + 16);
                ms->itens.push_back(ms->classe.criar());
                return ms->itens.back();
            });
        } catch (const EJsonModelo& inteira) {
            throw ERestInvalidResponseException::Leitura(status, inteira.what());
        }
        // The whole reading found no fault of its own, so the in-place reading's fault is
        // reported.
        throw ERestInvalidResponseException::Leitura(status, e.what());
    }
}

}  // namespace vq

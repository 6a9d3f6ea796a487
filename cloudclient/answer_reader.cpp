#include "cloudclient/answer_reader.h"

#include <nlohmann/json.hpp>

#include "cloudclient/json_text.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

using ojson = nlohmann::ordered_json;

bool ReadsList(vq::ResultKind kind) {
    return kind == vq::ResultKind::List || kind == vq::ResultKind::ListOrNone || kind == vq::ResultKind::DataPacket ||
           kind == vq::ResultKind::RowsAppended;
}

// The value at a dotted member path of an element, or nullptr.
const ojson* MemberAt(const ojson& element, const std::string& path) {
    const ojson* at = &element;
    for (const std::string& name : plat::Split(path, '.')) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(name);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at->is_null() ? nullptr : at;
}

std::string ScalarText(const ojson& value) {
    return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// The cell of a column for one element; a missing member gives the type's constructor
// value (an empty text, 0, false), and a date of 0 an empty cell.
plat::FieldValue CellOf(const vq::Column& column, const ojson& element) {
    if (column.from == "-") return std::monostate{};
    const ojson* value = MemberAt(element, column.from.empty() ? column.name : column.from);
    switch (column.type) {
        case plat::FieldType::Text: {
            std::string text = value ? ScalarText(*value) : std::string();
            for (const auto& [from, shown] : column.texts)
                if (text == from) return shown;
            return text;
        }
        case plat::FieldType::Float:
        case plat::FieldType::Currency: {
            double number = 0;
            if (value && value->is_number()) number = value->get<double>();
            else if (value && value->is_string() && !plat::TryStrToFloat(value->get<std::string>(), number)) number = 0;
            return number;
        }
        case plat::FieldType::Integer: {
            if (value && value->is_number_integer()) return value->get<int64_t>();
            if (value && value->is_number()) {
                const double d = value->get<double>();
                return d >= -9.2e18 && d <= 9.2e18 ? static_cast<int64_t>(d) : int64_t{0};
            }
            return static_cast<int64_t>(value ? plat::StrToInt64Def(ScalarText(*value), 0) : 0);
        }
        case plat::FieldType::Boolean:
            return value != nullptr && plat::LowerAscii(ScalarText(*value)) == "true";
        case plat::FieldType::DateTime: {
            const plat::TDateTime date = value ? vq::ReadJsonDateTime(ScalarText(*value)) : 0;
            if (date == 0) return std::monostate{};
            return date;
        }
    }
    return std::monostate{};
}

void AppendRows(const vq::Operation& op, const std::vector<std::string>& items, plat::RowTable& table) {
    if (!table.HasFields())
        for (const vq::Column& c : op.columns) table.AddField(c.name, c.type, c.size);
    for (const std::string& item : items) {
        const ojson element = ojson::parse(item);
        table.Append();
        for (const vq::Column& c : op.columns) {
            const int field = table.FieldIndex(c.name);
            if (field >= 0) table.Set(field, CellOf(c, element));
        }
    }
}

}  // namespace

ERestInvalidResponseException::ERestInvalidResponseException(int statusCode, const std::string& reason)
    : plat::Exception(plat::Format("Resposta inesperada do serviço (HTTP %d): %s.", statusCode, reason)),
      statusCode_(statusCode) {}

ERestInvalidResponseException ERestInvalidResponseException::Leitura(int statusCode, const std::string& message) {
    return ERestInvalidResponseException(Texto{}, statusCode, message);
}

namespace vq {

Outcome ReadOutcome(const Operation& op, const TRestResponse& response, plat::RowTable* rows) {
    vq::Outcome out;
    out.status = response.StatusCode;
    out.statusText = response.StatusText;
    out.bytes = response.Content;
    const int status = response.StatusCode;
    switch (op.result) {
        case vq::ResultKind::None:
        case vq::ResultKind::Stream:
            out.present = true;
            return out;
        case vq::ResultKind::File:
            out.present = true;
            out.base64 = plat::Base64Encode(response.Content);
            return out;
        case vq::ResultKind::Text:
            out.present = true;
            out.text = vq::AsUtf8Text(response.Content);
            return out;
        default: break;
    }

    const vq::JsonShape shape = vq::ClassifyJson(response.Content);
    if (shape == vq::JsonShape::NotJson) throw ERestInvalidResponseException(status, "o corpo não é JSON");

    if (op.result == vq::ResultKind::IdUpdate) {
        if (shape != vq::JsonShape::Object) {
            if (op.idOptional && shape == vq::JsonShape::Empty) return out;
            throw ERestInvalidResponseException(status, "esperado um objeto JSON");
        }
        std::optional<std::string> id = vq::MemberText(response.Content, op.idMember);
        if (!id && !op.idOptional)
            throw ERestInvalidResponseException(status, "o objeto JSON não tem o membro \"" + op.idMember + "\"");
        out.present = true;
        out.text = id.value_or(std::string());
        return out;
    }

    const bool list = ReadsList(op.result);
    const bool orNone = op.result == vq::ResultKind::ModelOrNone || op.result == vq::ResultKind::ListOrNone;
    const vq::JsonShape wanted = list ? vq::JsonShape::Array : vq::JsonShape::Object;
    if (shape == wanted) {
        out.json = std::string(vq::WithoutBom(response.Content));
    } else if (orNone) {
        return out;
    } else if (shape == vq::JsonShape::Empty && op.emptyGivesDefault) {
        out.json = list ? "[]" : "{}";
    } else if (shape == vq::JsonShape::Empty) {
        throw ERestInvalidResponseException(status, "a resposta veio vazia");
    } else {
        throw ERestInvalidResponseException(status, list ? "esperada uma lista JSON" : "esperado um objeto JSON");
    }
    out.present = true;
    if (!list) return out;

    out.items = vq::ArrayElements(out.json);
    if (op.result == vq::ResultKind::DataPacket || op.result == vq::ResultKind::RowsAppended) {
        for (const std::string& item : out.items)
            if (vq::ClassifyJson(item) != vq::JsonShape::Object)
                throw ERestInvalidResponseException(status, "a lista JSON tem um elemento que não é objeto");
        if (op.result == vq::ResultKind::DataPacket) {
            plat::RowTable table;
            AppendRows(op, out.items, table);
            out.packet = table.DataPacket();
        } else {
            AppendRows(op, out.items, *rows);
        }
    }
    return out;
}

}  // namespace vq

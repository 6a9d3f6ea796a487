#include "cloudclient/client_padrao.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "cloudclient/client.h"
#include "cloudclient/json_text.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

using ojson = nlohmann::ordered_json;

std::string AsUtf8(std::string_view bytes) {
    return plat::IsValidUtf8(bytes) ? std::string(bytes) : plat::AnsiToUtf8(bytes);
}

std::string WithoutBom(const std::string& text) {
    return plat::StartsWith(text, "\xEF\xBB\xBF") ? text.substr(3) : text;
}

TRESTRequestMethod MethodOf(vq::Verb verb) {
    switch (verb) {
        case vq::Verb::Get: return TRESTRequestMethod::rmGET;
        case vq::Verb::Post: return TRESTRequestMethod::rmPOST;
        case vq::Verb::Put: return TRESTRequestMethod::rmPUT;
        case vq::Verb::Delete: return TRESTRequestMethod::rmDELETE;
        case vq::Verb::Patch: return TRESTRequestMethod::rmPATCH;
    }
    return TRESTRequestMethod::rmGET;
}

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
            if (value && value->is_number()) return static_cast<int64_t>(value->get<double>());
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

void AppendRows(const vq::Operation& op, const std::vector<std::string>& items, plat::MemoryTable& table) {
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

TVelquarineClientPadrao::TVelquarineClientPadrao(TVelquarineClient& parent) : FParent(parent) {}

TVelquarineClientPadrao::~TVelquarineClientPadrao() = default;

TRestRequest& TVelquarineClientPadrao::Request() {
    if (!FRequest) FRequest = std::make_unique<TRestRequest>();
    return *FRequest;
}

void TVelquarineClientPadrao::ApplyProxy(TRestRequest& request) {
    if (FParent.ProxyHost().empty()) return;
    request.Proxy(FParent.ProxyHost(), FParent.ProxyPort() > 0 ? FParent.ProxyPort() : 0, FParent.ProxyUsername(),
                  FParent.ProxyPassword());
}

TRestRequest& TVelquarineClientPadrao::NewRequest() {
    FRequest = std::make_unique<TRestRequest>();
    TRestRequest& r = *FRequest;
    ApplyProxy(r);
    r.Method(TRESTRequestMethod::rmGET).Timeout(FParent.Timeout()).BaseUrl(RequireBaseUrl());
    if (!FParent.VersaoSistema().empty()) r.AddHeader("app_version", FParent.VersaoSistema());
    if (!FParent.NomeSistema().empty()) r.AddHeader("app_name", FParent.NomeSistema());
    if (const std::string& host = FParent.NomeDoComputador(); !host.empty()) r.AddHeader("app_hostname", host);
    return r;
}

TRestRequest& TVelquarineClientPadrao::NewRequestFor(vq::Builder builder, bool withToken) {
    TRestRequest& r = NewRequest();
    TVQAmbiente ambiente;
    switch (builder) {
        case vq::Builder::Plain: return r;
        case vq::Builder::NFCe: ambiente = FParent.AmbienteNFCe(); break;
        case vq::Builder::NFe: ambiente = FParent.AmbienteNFe(); break;
        case vq::Builder::NFSe: ambiente = FParent.AmbienteNFSe(); break;
        case vq::Builder::MDe: ambiente = FParent.AmbienteMDe(); break;
        case vq::Builder::Reinf: ambiente = FParent.AmbienteReinf(); break;
        default: return r;
    }
    r.AddHeader("ambiente", AmbienteToText(ambiente));
    if (withToken) ApplyBearerToken(r);
    return r;
}

TRestRequest& TVelquarineClientPadrao::NewRequestNFCe() { return NewRequestFor(vq::Builder::NFCe); }
TRestRequest& TVelquarineClientPadrao::NewRequestNFe() { return NewRequestFor(vq::Builder::NFe); }
TRestRequest& TVelquarineClientPadrao::NewRequestNFSe() { return NewRequestFor(vq::Builder::NFSe); }
TRestRequest& TVelquarineClientPadrao::NewRequestMDe() { return NewRequestFor(vq::Builder::MDe); }
TRestRequest& TVelquarineClientPadrao::NewRequestReinf() { return NewRequestFor(vq::Builder::Reinf); }

void TVelquarineClientPadrao::ApplyBearerToken(TRestRequest& request) {
    if (FParent.AuthType() != TVQAuthType::atToken) return;
    // The login, when one is needed, runs (and finishes) here, before this request is sent.
    const std::string token = FParent.GetToken();
    if (!token.empty()) request.BearerToken(token);
}

std::string TVelquarineClientPadrao::RequireBaseUrl() const {
    if (FParent.BaseUrl().empty())
        throw plat::Exception("BaseUrl não informado. Informe pelo método VelquarineClient.BaseUrl");
    return FParent.BaseUrl();
}

std::string TVelquarineClientPadrao::ResolveAuthUrl() const {
    const std::string url = FParent.AuthUrl();
    return url.empty() ? RequireBaseUrl() : url;
}

std::string TVelquarineClientPadrao::RequireIdEmpresa() const {
    if (FParent.IdEmpresa().empty())
        throw plat::Exception("Id Empresa não informado. Informe pelo método VelquarineClient.IdEmpresa");
    return FParent.IdEmpresa();
}

void TVelquarineClientPadrao::AddQueryDate(TRestRequest& request, const std::string& name, plat::TDateTime date) {
    if (date > 0) request.AddQuery(name, vq::DateArg(date));
}

void TVelquarineClientPadrao::AddQueryText(TRestRequest& request, const std::string& name, const std::string& text) {
    if (!plat::Trim(text).empty()) request.AddQuery(name, text);
}

void TVelquarineClientPadrao::LogRequest() {
    try {
        const std::string& body = Request().Body();
        if (plat::Trim(body).empty()) return;
        const std::string text = vq::PrettyMaskedJson(body);
        if (!text.empty()) FParent.ExecuteOnRequest(text);
    } catch (...) {
        // Logging never stops a request.
    }
}

void TVelquarineClientPadrao::LogResponse(const TRestResponse& response) {
    try {
        std::string text = "Code: " + std::to_string(response.StatusCode);
        if (response.StatusCode != 204) {
            const std::string json = vq::PrettyMaskedJson(response.Content);
            if (!json.empty()) text += "\r\nResposta: " + json;
        }
        FParent.ExecuteOnResponse(text);
    } catch (...) {
    }
}

void TVelquarineClientPadrao::LogErrorResponse(const ERestStatusException& e) {
    try {
        std::string text = "Code: " + std::to_string(e.StatusCode());
        const std::string json = vq::PrettyMaskedJson(e.Content());
        if (!json.empty()) text += "\r\nResposta: " + json;
        FParent.ExecuteOnResponse(text);
    } catch (...) {
    }
}

void TVelquarineClientPadrao::ReplaceMessage(ERestStatusException& e) {
    // An empty or null member would hide the default text, which at least names the status.
    for (const char* member : {"message", "messageInfo"}) {
        const std::string text = e.JsonMember(member);
        if (!plat::Trim(text).empty()) e.SetMessage(text);
    }
}

void TVelquarineClientPadrao::ExecuteRequest() {
    LogRequest();
    try {
        FResponse = Request().Execute();
    } catch (ERestStatusException& e) {
        ReplaceMessage(e);
        FParent.ExecuteOnError(e);
        LogErrorResponse(e);
        throw;
    }
    LogResponse(FResponse);
}

TRestResponse TVelquarineClientPadrao::SendDirect() { return Request().Execute(); }

TRestResponse TVelquarineClientPadrao::SendLogin() {
    try {
        return Request().Execute();
    } catch (ERestStatusException& e) {
        ReplaceMessage(e);
        LogErrorResponse(e);
        throw;
    }
}

void TVelquarineClientPadrao::Ping(const std::string& projeto) {
    NewRequest().Resource(UrlEncode(projeto) + "/v1/ping");
    ExecuteRequest();
}

void TVelquarineClientPadrao::PingAuth() {
    NewRequest().BaseUrl(FParent.AuthUrl()).Resource("velquarine_auth/v1/ping");
    ExecuteRequest();
}

vq::Outcome TVelquarineClientPadrao::Executar(const vq::Operation& op, const vq::Args& args, plat::MemoryTable* rows) {
    if (op.result == vq::ResultKind::RowsAppended && !rows)
        throw std::logic_error("Operação " + op.name + " sem a tabela que recebe as linhas");
    for (const vq::Required& req : op.required) {
        const auto it = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == req.argument; });
        if (it == args.end() || plat::Trim(it->second).empty()) throw plat::Exception(req.message);
    }
    vq::Args filled = args;
    auto resolvePath = [&] {
        const bool given = std::any_of(filled.begin(), filled.end(), [](const auto& a) { return a.first == "idEmpresa"; });
        if (!given && op.path.find("{idEmpresa}") != std::string::npos) filled.emplace_back("idEmpresa", RequireIdEmpresa());
        return vq::FillPath(op.path, filled);
    };
    std::string resource;
    if (!op.requestBeforePath) resource = resolvePath();
    TRestRequest& r = NewRequestFor(op.builder, !op.noToken);
    if (op.requestBeforePath) resource = resolvePath();
    if (op.target == vq::Target::Login) r.BaseUrl(ResolveAuthUrl());
    r.Method(MethodOf(op.verb)).Resource(resource);
    for (const vq::Param& h : op.headers) {
        std::string value = vq::FillText(h.value, filled);
        if (h.when == vq::When::NotBlank && plat::Trim(value).empty()) continue;
        r.AddHeader(h.name, std::move(value));
    }
    for (const vq::Param& q : op.query) {
        std::string value = vq::FillText(q.value, filled);
        if (q.when == vq::When::NotBlank && plat::Trim(value).empty()) continue;
        r.AddQuery(q.name, std::move(value));
    }
    if (!op.accept.empty()) r.Accept(op.accept);
    if (op.fixedTimeoutMs > 0) r.Timeout(op.fixedTimeoutMs);
    if (op.body != vq::BodyKind::None) {
        std::string body = op.bodyFormat.empty() ? vq::FillText("{corpo}", filled) : vq::FillJsonFormat(op.bodyFormat, filled);
        if (op.body == vq::BodyKind::CompactJson) body = vq::CompactAsciiJson(body);
        r.Body(std::move(body));
    }

    TRestResponse response;
    switch (op.send) {
        case vq::Send::Normal:
            ExecuteRequest();
            response = FResponse;
            break;
        case vq::Send::Direct: response = SendDirect(); break;
        case vq::Send::Login: response = SendLogin(); break;
    }
    return ReadOutcome(op, response, rows);
}

vq::Outcome TVelquarineClientPadrao::ReadOutcome(const vq::Operation& op, const TRestResponse& response,
                                                 plat::MemoryTable* rows) {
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
            out.text = AsUtf8(response.Content);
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
        out.json = WithoutBom(response.Content);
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
            plat::MemoryTable table;
            AppendRows(op, out.items, table);
            out.packet = table.DataPacket();
        } else {
            AppendRows(op, out.items, *rows);
        }
    }
    return out;
}

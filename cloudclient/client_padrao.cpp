/*
 * Builds each request from the owning client's current settings, sends it, keeps the answer and
 * feeds the owner's request, response and error hooks. Enviar turns an operation row and its named
 * arguments into a request. It checks the required arguments and the path, fills the path,
 * headers, query and body, and picks a builder that may add the "ambiente" header and a bearer
 * token. It then sends in one of three ways. One request object lives in FRequest and each
 * NewRequest replaces it, so the setters reached through Request() act on the most recently built
 * request. A normal send's answer stays in FResponse until the next successful normal send.
 */
#include "cloudclient/client_padrao.h"

#include <algorithm>
#include <stdexcept>

#include "cloudclient/answer_reader.h"
#include "cloudclient/client.h"
#include "cloudclient/json_text.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// An enumerator outside the switch, such as a value cast from an integer, falls through to GET.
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

// A conditional header or query parameter whose value does not meet its condition.
bool Skipped(vq::When when, const std::string& value) {
    // NotBlank treats whitespace as missing and NotEmpty only the zero-length text, so "  " is
    // skipped under NotBlank but sent under NotEmpty; a When value outside the switch sends the
    // parameter.
    switch (when) {
        case vq::When::Always: return false;
        case vq::When::NotBlank: return plat::Trim(value).empty();
        case vq::When::NotEmpty: return value.empty();
    }
    return false;
}

}  // namespace

TVelquarineClientPadrao::TVelquarineClientPadrao(TVelquarineClient& parent) : FParent(parent) {}

TVelquarineClientPadrao::~TVelquarineClientPadrao() = default;

TRestRequest& TVelquarineClientPadrao::Request() {
    // Before any NewRequest this yields a bare request with no proxy, base URL, method setting or
    // application headers.
    if (!FRequest) FRequest = std::make_unique<TRestRequest>();
    return *FRequest;
}

void TVelquarineClientPadrao::ApplyProxy(TRestRequest& request) {
    if (FParent.ProxyHost().empty()) return;
    // No proxy is set when the host is empty; a port of zero or below is passed as 0, so -1
    // becomes 0.
    request.Proxy(FParent.ProxyHost(), FParent.ProxyPort() > 0 ? FParent.ProxyPort() : 0, FParent.ProxyUsername(),
                  FParent.ProxyPassword());
}

TRestRequest& TVelquarineClientPadrao::NewRequest() {
    // The previous request is destroyed here, so a reference taken earlier from Request or
    // NewRequest must not be used after this call.
    FRequest = std::make_unique<TRestRequest>();
    TRestRequest& r = *FRequest;
    ApplyProxy(r);
    // An empty base URL throws at this point, after the old request was already replaced and the
    // proxy applied.
    r.Method(TRESTRequestMethod::rmGET).Timeout(FParent.Timeout()).BaseUrl(RequireBaseUrl());
    if (!FParent.VersaoSistema().empty()) r.AddHeader("app_version", FParent.VersaoSistema());
    if (!FParent.NomeSistema().empty()) r.AddHeader("app_name", FParent.NomeSistema());
    if (const std::string& host = FParent.NomeDoComputador(); !host.empty()) r.AddHeader("app_hostname", host);
    return r;
}

TRestRequest& TVelquarineClientPadrao::NewRequestFor(vq::Builder builder, bool withToken) {
    TRestRequest& r = NewRequest();
    TVQAmbiente ambiente;
    // Plain, and any builder value outside the listed ones, returns without the "ambiente" header
    // and without a token, even when withToken is true.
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
    // The token goes on after the headers, so a login triggered by GetToken runs with this request
    // already built and held in FRequest.
    if (withToken) ApplyBearerToken(r);
    return r;
}

TRestRequest& TVelquarineClientPadrao::NewRequestNFCe() { return NewRequestFor(vq::Builder::NFCe); }
TRestRequest& TVelquarineClientPadrao::NewRequestNFe() { return NewRequestFor(vq::Builder::NFe); }
TRestRequest& TVelquarineClientPadrao::NewRequestNFSe() { return NewRequestFor(vq::Builder::NFSe); }
TRestRequest& TVelquarineClientPadrao::NewRequestMDe() { return NewRequestFor(vq::Builder::MDe); }
TRestRequest& TVelquarineClientPadrao::NewRequestReinf() { return NewRequestFor(vq::Builder::Reinf); }

void TVelquarineClientPadrao::ApplyBearerToken(TRestRequest& request) {
    // Only token authentication adds a bearer; an empty token sends the request without one.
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
    // An empty login URL falls back to the base URL; when both are empty, RequireBaseUrl throws.
    return url.empty() ? RequireBaseUrl() : url;
}

std::string TVelquarineClientPadrao::RequireIdEmpresa() const {
    if (FParent.IdEmpresa().empty())
        throw plat::Exception("Id Empresa não informado. Informe pelo método VelquarineClient.IdEmpresa");
    return FParent.IdEmpresa();
}

void TVelquarineClientPadrao::AddQueryDate(TRestRequest& request, const std::string& name, plat::TDateTime date) {
    // A date of zero or below leaves the parameter out of the query.
    if (date > 0) request.AddQuery(name, vq::DateArg(date));
}

void TVelquarineClientPadrao::AddQueryText(TRestRequest& request, const std::string& name, const std::string& text) {
    // Whitespace-only text is left out, but other text is sent as given, untrimmed.
    if (!plat::Trim(text).empty()) request.AddQuery(name, text);
}

// The texts are made only for a hook that is there to receive them: a listing's answer can
// run to megabytes.
void TVelquarineClientPadrao::LogRequest() {
    if (!FParent.OnRequest()) return;
    try {
        const std::string& body = Request().Body();
        // A blank body, as on a GET, reaches no hook.
        if (plat::Trim(body).empty()) return;
        const std::string text = vq::PrettyMaskedJson(body);
        if (!text.empty()) FParent.ExecuteOnRequest(text);
    } catch (...) {
        // Logging never stops a request.
    }
}

void TVelquarineClientPadrao::LogResponse(const TRestResponse& response) {
    if (!FParent.OnResponse()) return;
    try {
        // The hook receives for example "Code: 200\r\nResposta: " followed by the formatted body;
        // a 204 carries only the code line.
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
    if (!FParent.OnResponse()) return;
    try {
        // Unlike LogResponse, the body is formatted whatever the status.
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
        // FResponse changes only on success, so after an HTTP error Response() still holds the
        // previous answer.
        FResponse = Request().Execute();
    } catch (ERestStatusException& e) {
        // The message is replaced first so OnError and the response log both see the server's
        // text; the same exception object is then rethrown.
        ReplaceMessage(e);
        FParent.ExecuteOnError(e);
        LogErrorResponse(e);
        throw;
    }
    LogResponse(FResponse);
}

// Neither hook nor FResponse is touched, and the error message is not replaced.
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

vq::TPluginModeloArquivo TVelquarineClientPadrao::StreamToArquivo(std::istream& stream) {
    return std::move(*vq::TPluginModeloArquivo::LoadFromStream(stream));
}

vq::TPluginModeloArquivo TVelquarineClientPadrao::Arquivo(const vq::Outcome& outcome) {
    vq::TPluginModeloArquivo arquivo;
    arquivo.content(outcome.base64);
    return arquivo;
}

std::unique_ptr<std::stringstream> TVelquarineClientPadrao::Fluxo(const vq::Outcome& outcome) {
    // The bytes are copied in with both directions open in binary mode, and reading starts at
    // offset 0.
    return std::make_unique<std::stringstream>(outcome.bytes, std::ios::in | std::ios::out | std::ios::binary);
}

void TVelquarineClientPadrao::Ping(const std::string& projeto) {
    // The plain NewRequest sends no "ambiente" header and no token, and a failure raises through
    // ExecuteRequest with the server's message.
    NewRequest().Resource(UrlEncode(projeto) + "/v1/ping");
    ExecuteRequest();
}

void TVelquarineClientPadrao::PingAuth() {
    // NewRequest still requires the base URL, which is then replaced by AuthUrl as is, without
    // ResolveAuthUrl's fallback.
    NewRequest().BaseUrl(FParent.AuthUrl()).Resource("velquarine_auth/v1/ping");
    ExecuteRequest();
}

vq::Outcome TVelquarineClientPadrao::Executar(const vq::Operation& op, const vq::Args& args, plat::MemoryTable* rows) {
    // This check runs before anything is built or sent.
    if (op.result == vq::ResultKind::RowsAppended && !rows)
        throw std::logic_error("Operação " + op.name + " sem a tabela que recebe as linhas");
    // Receives the answer of a Direct or Login send; a Normal send answers from FResponse instead.
    TRestResponse other;
    return vq::ReadOutcome(op, Enviar(op, args, other), rows);
}

void TVelquarineClientPadrao::LerListaCada(const vq::Operation& op, const vq::Args& args,
                                           const vq::TClasseModelo& classe, void* contexto,
                                           void (*cada)(void*, void*)) {
    // Only list rows pass, so the reader gets an array answer to walk.
    if (op.result != vq::ResultKind::List && op.result != vq::ResultKind::ListOrNone)
        throw std::logic_error("Operação " + op.name + " não dá uma lista para ler nota a nota");
    TRestResponse other;
    const TRestResponse& answer = Enviar(op, args, other);
    // The kept answer lets go of a listing's body once it was read, whatever the outcome: it
    // can run to megabytes, and the notes have been handed over.
    struct Soltar {
        TRestResponse* kept;
        ~Soltar() {
            if (kept) std::string().swap(kept->Content);
        }
    } soltar{&answer == &FResponse ? &FResponse : nullptr};
    vq::ReadListEach(op, answer, classe, contexto, cada);
}

const TRestResponse& TVelquarineClientPadrao::Enviar(const vq::Operation& op, const vq::Args& args,
                                                     TRestResponse& other) {
    for (const vq::Required& req : op.required) {
        // Looks up the first argument with that name; a missing argument and a whitespace-only one
        // both raise the row's own message.
        const auto it = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == req.argument; });
        if (it == args.end() || plat::Trim(it->second).empty()) throw plat::Exception(req.message);
    }
    // A non-empty result names the argument whose blank value would fill a path segment, and
    // nothing is sent.
    if (const std::string blank = vq::BlankSegment(op.path, args); !blank.empty())
        throw plat::Exception(plat::Format("Valor vazio para \"%s\" no endereço de %s: a requisição não foi enviada.",
                                           blank, op.name));
    // A copy, so idEmpresa can be added without changing the caller's arguments.
    vq::Args filled = args;
    auto resolvePath = [&] {
        // Only the name is checked, so a caller's idEmpresa is used even when blank; the owner's
        // id is added only when the path has the placeholder.
        const bool given = std::any_of(filled.begin(), filled.end(), [](const auto& a) { return a.first == "idEmpresa"; });
        if (!given && op.path.find("{idEmpresa}") != std::string::npos) filled.emplace_back("idEmpresa", RequireIdEmpresa());
        return vq::FillPath(op.path, filled);
    };
    std::string resource;
    // requestBeforePath sets whether a missing company id raises before or after NewRequestFor,
    // which may run the token login first.
    if (!op.requestBeforePath) resource = resolvePath();
    TRestRequest& r = NewRequestFor(op.builder, !op.noToken);
    if (op.requestBeforePath) resource = resolvePath();
    // Login rows go to the login URL, or to the base URL when none is set.
    if (op.target == vq::Target::Login) r.BaseUrl(ResolveAuthUrl());
    r.Method(MethodOf(op.verb)).Resource(resource);
    for (const vq::Param& h : op.headers) {
        // Headers and query values are filled from the same arguments as the path, idEmpresa
        // included.
        std::string value = vq::FillText(h.value, filled);
        if (Skipped(h.when, value)) continue;
        r.AddHeader(h.name, std::move(value));
    }
    for (const vq::Param& q : op.query) {
        std::string value = vq::FillText(q.value, filled);
        if (Skipped(q.when, value)) continue;
        r.AddQuery(q.name, std::move(value));
    }
    if (!op.accept.empty()) r.Accept(op.accept);
    // A positive fixed time-out overrides the owner's time-out set by NewRequest.
    if (op.fixedTimeoutMs > 0) r.Timeout(op.fixedTimeoutMs);
    if (op.body != vq::BodyKind::None) {
        // Without a body format the "{corpo}" argument's text becomes the body; otherwise the
        // format is filled as JSON.
        std::string body = op.bodyFormat.empty() ? vq::FillText("{corpo}", filled) : vq::FillJsonFormat(op.bodyFormat, filled);
        if (op.body == vq::BodyKind::CompactJson) body = vq::CompactAsciiJson(body);
        r.Body(std::move(body));
    }

    // a normal send's answer is read where the client keeps it as its last answer
    switch (op.send) {
        // The returned reference is FResponse, which the next successful normal send overwrites.
        case vq::Send::Normal: ExecuteRequest(); return FResponse;
        case vq::Send::Direct: other = SendDirect(); break;
        case vq::Send::Login: other = SendLogin(); break;
    }
    // A send value outside the switch returns other unchanged without sending anything.
    return other;
}

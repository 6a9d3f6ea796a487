/*
 * Sends one HTTP exchange through libcurl. TRestRequest gathers the method, base URL, resource,
 * path parameters, query, headers, bearer token, body, time-out and proxy through fluent setters.
 * Execute builds the URL, performs the transfer under a process-wide lock, and collects the status
 * line, headers and body into Received through two callbacks. Afterwards Clear resets the
 * parameters, query, body, token and headers whether the exchange succeeded or not, so these must
 * be set again for each exchange. Transport failures become time-out, connection or plain
 * exceptions, and statuses above 399 become ERestStatusException.
 */
#include "cloudclient/rest_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "cloudclient/json_text.h"
#include "platform/curl_support.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// The one lock of the process under which every exchange of the cloud clients runs.
std::mutex& ExchangeLock() {
    // A function-local static, built once on first use; its initialization is thread-safe in
    // C++11.
    static std::mutex lock;
    return lock;
}

const char* MethodText(TRESTRequestMethod method) {
    switch (method) {
        case TRESTRequestMethod::rmGET: return "GET";
        case TRESTRequestMethod::rmPOST: return "POST";
        case TRESTRequestMethod::rmPUT: return "PUT";
        case TRESTRequestMethod::rmDELETE: return "DELETE";
        case TRESTRequestMethod::rmPATCH: return "PATCH";
    }
    // Reached only for a value outside the enumerators.
    return "GET";
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State shared by both callbacks through their user pointer. The handle is kept so that the body
// callback can ask for the announced length.
struct Received {
    CURL* curl = nullptr;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string statusText;
};

// Header lines of the answer; a new status line (after an interim answer) starts over.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto* r = static_cast<Received*>(target);
    // libcurl passes one header line per call, CR/LF included, and its length is size * count.
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (plat::StartsWith(line, "HTTP/")) {
        // Headers are cleared at every status line, so after an interim answer such as "100
        // Continue" only the final answer's headers remain.
        r->headers.clear();
        // "HTTP/1.1 404 Not Found": the reason phrase after the code.
        const std::size_t code = line.find(' ');
        const std::size_t reason = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        // A status line without a second space, such as "HTTP/2 200", leaves the reason text
        // empty.
        r->statusText = reason == std::string::npos ? std::string() : plat::Trim(line.substr(reason + 1));
    } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
        // Lines without a colon, such as the blank line that ends the headers, are ignored.
        r->headers.emplace_back(line.substr(0, colon), plat::Trim(line.substr(colon + 1)));
    }
    // Returning the whole length tells libcurl the piece was taken; any other value aborts the
    // transfer.
    return size * count;
}

// The answer's bytes. The first piece makes room for the length the answer announces (up to
// kReserveLimit, so a wrong header cannot take the memory), so that a listing of megabytes is
// not moved again and again as it grows.
constexpr curl_off_t kReserveLimit = curl_off_t{256} << 20;
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* r = static_cast<Received*>(target);
    if (r->body.empty()) {
        curl_off_t length = -1;
        // An unknown length gives -1 and nothing is reserved. An announced 10 MB reserves 10 MB;
        // an announced 1 GB reserves only 256 MB.
        if (curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            r->body.reserve(static_cast<std::size_t>(std::min(length, kReserveLimit)));
    }
    r->body.append(data, size * count);
    return size * count;
}

}  // namespace

ERestStatusException::ERestStatusException(int statusCode, std::string statusText, std::string rawContent)
    : plat::Exception(""), statusCode_(statusCode), statusText_(std::move(statusText)) {
    // Only a JSON object is kept as compact JSON and marked so that JsonMember can read its
    // members; any other body is kept as UTF-8 text.
    if (vq::ClassifyJson(rawContent) == vq::JsonShape::Object) {
        content_ = vq::CompactJson(rawContent);
        hasJsonBody_ = true;
    } else {
        content_ = vq::AsUtf8Text(rawContent);
    }
    // For example "404 Not Found: {"erro":"x"}".
    message_ = plat::Format("%d %s: %s", statusCode_, statusText_, content_);
}

std::string ERestStatusException::JsonMember(std::string_view name) const {
    if (!hasJsonBody_) return {};
    // Without a JSON body or without the member, the result is empty text; HasJsonMember tells a
    // missing member from an empty one.
    return vq::MemberText(content_, name).value_or(std::string());
}

bool ERestStatusException::HasJsonMember(std::string_view name) const {
    return hasJsonBody_ && vq::MemberText(content_, name).has_value();
}

std::string UrlEncode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        // The unreserved set of RFC 3986 is copied as is. Every other byte, UTF-8 bytes included,
        // becomes %XX in uppercase hex, so "a/b c" gives "a%2Fb%20c".
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

TRestRequest::TRestRequest() { Clear(); }

// The method, base URL, resource, time-out and proxy are not reset here and carry over to the next
// exchange.
void TRestRequest::Clear() {
    pathParameters_.clear();
    query_.clear();
    body_.clear();
    bearer_.clear();
    headers_ = {{"Accept", "application/json"},
                {"Accept-Charset", "utf-8, *;q=0.8"},
                {"content-type", "application/json"}};
}

void TRestRequest::SetNamed(std::vector<std::pair<std::string, std::string>>& list, std::string name,
                            std::string value) {
    for (auto& [n, v] : list) {
        // Names compare without regard to case; a repeated name replaces the earlier value and
        // spelling but keeps its position.
        if (plat::SameText(n, name)) {
            n = std::move(name);
            v = std::move(value);
            return;
        }
    }
    list.emplace_back(std::move(name), std::move(value));
}

TRestRequest& TRestRequest::Method(TRESTRequestMethod method) {
    method_ = method;
    return *this;
}

TRestRequest& TRestRequest::BaseUrl(std::string url) {
    baseUrl_ = std::move(url);
    return *this;
}

TRestRequest& TRestRequest::Resource(std::string resource) {
    resource_ = std::move(resource);
    return *this;
}

TRestRequest& TRestRequest::AddPathParameter(std::string name, std::string value) {
    SetNamed(pathParameters_, std::move(name), std::move(value));
    return *this;
}

TRestRequest& TRestRequest::Timeout(int milliseconds) {
    timeoutMs_ = milliseconds;
    return *this;
}

TRestRequest& TRestRequest::Proxy(std::string host, int port, std::string user, std::string password) {
    proxyHost_ = std::move(host);
    proxyPort_ = port;
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
    return *this;
}

TRestRequest& TRestRequest::AddHeader(std::string name, std::string value) {
    // CR or LF in the value, or CR, LF or ":" in the name, would split or forge header lines. The
    // message shows the name with CR and LF removed.
    if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos)
        throw plat::Exception(plat::Format("Valor inválido no cabeçalho HTTP \"%s\": quebra de linha não é permitida.",
                                           vq::AsUtf8Text(plat::ReplaceAll(plat::ReplaceAll(name, "\r", ""), "\n", ""))));
    SetNamed(headers_, std::move(name), std::move(value));
    return *this;
}

TRestRequest& TRestRequest::AddQuery(std::string name, std::string value) {
    SetNamed(query_, std::move(name), std::move(value));
    return *this;
}

// Goes through AddHeader, so it replaces the default "Accept" entry rather than adding a second
// one.
TRestRequest& TRestRequest::Accept(std::string mediaType) { return AddHeader("Accept", std::move(mediaType)); }

TRestRequest& TRestRequest::BearerToken(std::string token) {
    if (token.find_first_of("\r\n") != std::string::npos)
        throw plat::Exception("Token de acesso inválido: quebra de linha não é permitida.");
    bearer_ = std::move(token);
    return *this;
}

TRestRequest& TRestRequest::Body(std::string bytes) {
    body_ = std::move(bytes);
    return *this;
}

std::string TRestRequest::FullUrl() const {
    std::string resource = resource_;
    for (const auto& [name, value] : pathParameters_)
        resource = plat::ReplaceAll(resource, "{" + name + "}", UrlEncode(value));
    std::string url = baseUrl_;
    if (!resource.empty()) {
        if (!url.empty() && url.back() == '/') url.pop_back();
        if (resource.front() == '/') resource.erase(0, 1);
        url += "/" + resource;
    }
    // A resource that already carries a query ("x?versao=") gets "&": with uf "SP" this gives
    // "x?versao=&uf=SP".
    char sep = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : query_) {
        url += sep;
        url += UrlEncode(name) + "=" + UrlEncode(value);
        sep = '&';
    }
    return url;
}

TRestResponse TRestRequest::Execute() {
    // Whatever happens, the request serves this one exchange.
    struct ClearAfter {
        TRestRequest& r;
        // The destructor runs on return and on every throw, including a failed init.
        ~ClearAfter() { r.Clear(); }
    } clearAfter{*this};

    plat::curl::EnsureGlobalInit();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw plat::Exception("Erro ao iniciar o cliente HTTP (libcurl)");
    CURL* c = handle.get();
    const std::string url = FullUrl();
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its time-outs, as multithreaded use requires.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Restricts the transfer to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The time-out bounds the whole exchange, connection included.
    if (timeoutMs_ > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs_));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
    }
    plat::curl::ApplyProxy(c, {proxyHost_, proxyPort_, proxyUser_, proxyPassword_}, url);
    // Our headers go to the service only, never to the proxy's CONNECT (a plain http:// request
    // through the proxy carries them, as it must).
    curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // curl_slist_append returns the list's head, or null on failure with the old list intact. The
    // release before reset keeps the old head from being freed, since it is still the first node
    // of the grown list.
    auto append = [&headerList](const std::string& line) {
        curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
        if (!next) throw plat::Exception("Erro ao montar os cabeçalhos HTTP");
        headerList.release();
        headerList.reset(next);
    };
    // libcurl sends "Name;" as a header with an empty value, whereas "Name:" would remove the
    // header.
    for (const auto& [name, value] : headers_) append(value.empty() ? name + ";" : name + ": " + value);
    if (!bearer_.empty()) append("Authorization: Bearer " + bearer_);
    // Stops libcurl from adding "Expect: 100-continue" to larger bodies.
    append("Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

    switch (method_) {
        case TRESTRequestMethod::rmGET: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
        case TRESTRequestMethod::rmPOST: curl_easy_setopt(c, CURLOPT_POST, 1L); break;
        // PUT, DELETE and PATCH are sent through a custom method text.
        default: curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, MethodText(method_)); break;
    }
    // POST, PUT and PATCH always carry a body, empty or not; GET and DELETE only a given one.
    const bool sendsBody = !body_.empty() || method_ == TRESTRequestMethod::rmPOST ||
                           method_ == TRESTRequestMethod::rmPUT || method_ == TRESTRequestMethod::rmPATCH;
    if (sendsBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        // libcurl reads body_ in place without a copy. This holds because Clear runs only when
        // Execute returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_.data());
    }

    Received received;
    received.curl = c;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);

    CURLcode rc;
    {
        // Every exchange in the process runs one at a time under this lock.
        std::lock_guard<std::mutex> lock(ExchangeLock());
        rc = curl_easy_perform(c);
    }
    if (rc != CURLE_OK) {
        // The error buffer's detailed text is preferred over the generic text for the code.
        const std::string text = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
        if (rc == CURLE_OPERATION_TIMEDOUT) throw ERestTimeoutException(text);
        // A connection failure carries the base URL for its message.
        if (plat::curl::IsConnectFailure(rc)) throw ERestConnectionException(text, baseUrl_);
        throw plat::Exception(text);
    }

    TRestResponse response;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.StatusCode = static_cast<int>(status);
    response.StatusText = vq::AsUtf8Text(received.statusText);
    response.Content = std::move(received.body);
    response.Headers = std::move(received.headers);
    for (const auto& [name, value] : response.Headers)
        if (plat::SameText(name, "Content-Type")) response.ContentType = value;
    // A 4xx or 5xx status throws with the body moved into the exception; other statuses, 3xx
    // included, are returned.
    if (response.StatusCode > 399)
        throw ERestStatusException(response.StatusCode, response.StatusText, std::move(response.Content));
    return response;
}

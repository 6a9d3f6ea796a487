#pragma once
// The HTTP layer under the cloud clients, on libcurl. A request is built fluently (verb,
// base URL and resource with path parameters, headers, query parameters, body, Accept,
// proxy, time-out, bearer token) and serves one exchange: after every send its headers,
// path and query parameters and body are cleared.
//
// Every exchange of the process, whatever the client or façade, runs under one
// process-wide lock, held only while the request is on the wire. A status above 399
// raises ERestStatusException; a transport time-out raises ERestTimeoutException; a service
// that cannot be reached at all raises ERestConnectionException; any other transport failure
// raises plat::Exception with the transport's text.
//
// Bodies go out as the UTF-8 bytes they are, under "application/json". Every value
// inserted into the resource (path parameters) and every query name and value is
// percent-encoded; what the resource text itself holds, a literal query included, goes
// as written.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exception.h"

enum class TRESTRequestMethod { rmGET, rmPOST, rmPUT, rmDELETE, rmPATCH };

// An HTTP answer with a status above 399.
class ERestStatusException : public plat::Exception {
public:
    // `rawContent` is the answer's body as received.
    ERestStatusException(int statusCode, std::string statusText, std::string rawContent);

    const char* what() const noexcept override { return message_.c_str(); }
    // Replaces the text (the server's own message takes the place of the default one).
    void SetMessage(std::string message) { message_ = std::move(message); }

    int StatusCode() const { return statusCode_; }
    const std::string& StatusText() const { return statusText_; }
    // The answer's compact JSON text when it is a JSON object, else its raw text (as UTF-8).
    const std::string& Content() const { return content_; }
    // Whether the answer is a JSON object.
    bool HasJsonBody() const { return hasJsonBody_; }
    // The value of a member of that JSON object as text (a string's content, any other
    // value's JSON text); empty when there is no such member, it is null, or there is no
    // JSON object.
    std::string JsonMember(std::string_view name) const;
    bool HasJsonMember(std::string_view name) const;

private:
    int statusCode_;
    std::string statusText_;
    std::string content_;
    bool hasJsonBody_ = false;
    std::string message_;
};

// A transport time-out: the transport's text, no status.
class ERestTimeoutException : public plat::Exception {
public:
    using Exception::Exception;
};

// A transport failure before any answer that every later request to the same service would
// meet as well (plat::curl::IsConnectFailure: name not found, connection refused, TLS
// handshake failed): the transport's text, and the service's address (the request's base URL)
// as the access failure's place.
class ERestConnectionException : public plat::Exception, public plat::AccessFailure {
public:
    ERestConnectionException(const std::string& text, std::string address)
        : plat::Exception(text), plat::AccessFailure(Kind::Service, std::move(address), text) {}
};

struct TRestResponse {
    int StatusCode = 0;
    std::string StatusText;
    std::string Content;  // the body's bytes as received
    std::string ContentType;
    std::vector<std::pair<std::string, std::string>> Headers;
};

// Percent-encoding of a value inserted into a URL: every byte outside the unreserved set
// (ASCII letters and digits, "-", ".", "_", "~") as %XX.
std::string UrlEncode(std::string_view value);

class TRestRequest {
public:
    TRestRequest();

    TRestRequest& Method(TRESTRequestMethod method);
    TRESTRequestMethod Method() const { return method_; }
    TRestRequest& BaseUrl(std::string url);
    const std::string& BaseUrl() const { return baseUrl_; }
    // Path relative to the base URL; "{name}" placeholders are filled by path parameters.
    TRestRequest& Resource(std::string resource);
    const std::string& Resource() const { return resource_; }
    TRestRequest& AddPathParameter(std::string name, std::string value);
    TRestRequest& Timeout(int milliseconds);
    int Timeout() const { return timeoutMs_; }
    // Applied only when the host is not empty; the port only when above 0.
    TRestRequest& Proxy(std::string host, int port, std::string user, std::string password);
    // A header or query parameter whose name equals an earlier one, letter case ignored,
    // replaces it: name as written last, new value. The defaults ("Accept",
    // "Accept-Charset", "content-type") are replaced the same way. A header value holding
    // a line break is refused (it would add headers of its own).
    TRestRequest& AddHeader(std::string name, std::string value);
    TRestRequest& AddQuery(std::string name, std::string value);
    TRestRequest& Accept(std::string mediaType);
    TRestRequest& BearerToken(std::string token);
    // The body's bytes as given.
    TRestRequest& Body(std::string bytes);
    const std::string& Body() const { return body_; }

    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
    const std::vector<std::pair<std::string, std::string>>& Query() const { return query_; }
    // The base URL (one trailing "/" dropped), "/" and the resource with its path
    // parameters (one leading "/" dropped), then the query; the base URL alone when the
    // resource is empty.
    std::string FullUrl() const;

    // Sends under the exchange lock. Raises as the header says; clears the request's
    // headers, parameters and body in every case.
    TRestResponse Execute();

private:
    void Clear();
    static void SetNamed(std::vector<std::pair<std::string, std::string>>& list, std::string name,
                         std::string value);

    TRESTRequestMethod method_ = TRESTRequestMethod::rmGET;
    std::string baseUrl_;
    std::string resource_;
    std::vector<std::pair<std::string, std::string>> pathParameters_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<std::pair<std::string, std::string>> query_;
    std::string body_;
    std::string bearer_;
    int timeoutMs_ = 0;
    std::string proxyHost_, proxyUser_, proxyPassword_;
    int proxyPort_ = 0;
};

#pragma once
// The base of every cloud resource client. It turns the settings of the owning façade into
// a request (read at the moment the request is built, so a setting changed between two
// calls applies to the next call), sends it, keeps the answer, feeds the façade's log
// hooks and turns an HTTP error into an exception whose text is the server's own message.
//
// A resource client states its operations as rows (cloudclient/operation.h) and runs them
// with `Executar`; only an operation with an algorithm of its own builds its request by
// hand with the protected builders below.
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "cloudclient/ambiente.h"
#include "cloudclient/answer_reader.h"
#include "cloudclient/json/json_modelo.h"
#include "cloudclient/operation.h"
#include "cloudclient/rest_request.h"
#include "platform/datetime.h"
#include "platform/memtable.h"

class TVelquarineClient;

class TVelquarineClientPadrao {
public:
    explicit TVelquarineClientPadrao(TVelquarineClient& parent);
    virtual ~TVelquarineClientPadrao();
    TVelquarineClientPadrao(const TVelquarineClientPadrao&) = delete;
    TVelquarineClientPadrao& operator=(const TVelquarineClientPadrao&) = delete;

    TVelquarineClient& Parent() const { return FParent; }

    // GET "<projeto>/v1/ping" with the plain builder.
    void Ping(const std::string& projeto);
    // GET "velquarine_auth/v1/ping" on the façade's login URL.
    void PingAuth();

    // Runs one operation of a table: builds its request from the row and the arguments,
    // sends it, and reads the answer by the row's result kind. `rows` is the caller's table
    // for RowsAppended. Raises what the request layer raises (the server's message on an
    // HTTP error), ERestInvalidResponseException for an answer that does not hold what the
    // row reads, and before anything is sent: the façade's messages for a missing base URL
    // or company id, the row's message for a blank required argument, and a refusal of a
    // blank value that would be a whole path segment.
    vq::Outcome Executar(const vq::Operation& operation, const vq::Args& args = {},
                         plat::MemoryTable* rows = nullptr);

    // The answer of the last successful exchange sent through the hooks; after a listing read
    // one note at a time (ListaCada), without its body.
    const TRestResponse& Response() const { return FResponse; }

protected:
    // ---- Models in and out, through the JSON engine (cloudclient/json/json_modelo.h) ----
    // The answer of an operation read into models: the object of a Model row, nothing for a
    // ModelOrNone row without one, the array of a list row. JSON of the right shape that the
    // models cannot read raises ERestInvalidResponseException with the reader's text ("Error
    // on read property ..."), so every answer the program cannot use is that one error.
    template <class T>
    static T Modelo(const vq::Outcome& outcome) {
        T modelo;
        JsonToModel(modelo, outcome);
        return modelo;
    }
    template <class T>
    static std::optional<T> ModeloOuNada(const vq::Outcome& outcome) {
        if (!outcome.present) return std::nullopt;
        return Modelo<T>(outcome);
    }
    template <class T>
    static vq::TObjectList<T> Lista(const vq::Outcome& outcome) {
        vq::TObjectList<T> lista;
        if (outcome.present) Lendo(outcome, [&] { vq::JsonToList(lista, outcome.json); });
        return lista;
    }
    // Runs a List or ListOrNone row as Executar does and reads its answer's models one at a
    // time, `cada(T&)` seeing each before it is freed, the answer read where the client keeps
    // it (vq::ReadListEach) and its body let go of afterwards: the same errors as Lista over
    // Executar, raised after the models before the fault were seen.
    template <class T, class F>
    void ListaCada(const vq::Operation& operation, const vq::Args& args, F&& cada) {
        LerListaCada(operation, args, T::Descricao(), const_cast<void*>(static_cast<const void*>(&cada)),
                     [](void* c, void* m) { (*static_cast<std::remove_reference_t<F>*>(c))(*static_cast<T*>(m)); });
    }
    template <class T>
    static std::optional<vq::TObjectList<T>> ListaOuNada(const vq::Outcome& outcome) {
        if (!outcome.present) return std::nullopt;
        return Lista<T>(outcome);
    }
    // Fills an existing model from the answered object.
    template <class T>
    static void JsonToModel(T& modelo, const vq::Outcome& outcome) {
        Lendo(outcome, [&] { vq::JsonToModel(modelo, outcome.json); });
    }
    // A request body: the JSON object of a model (empty values dropped, ASCII) or its JSON
    // text (every member, UTF-8).
    template <class T>
    static std::string ModelToJsonObject(const T& modelo) {
        return vq::ModelToJsonObject(modelo);
    }
    template <class T>
    static std::string ModelToJsonString(const T& modelo) {
        return vq::ModelToJsonString(modelo);
    }
    // A file model of the stream's bytes from its position to its end; no file name.
    static vq::TPluginModeloArquivo StreamToArquivo(std::istream& stream);
    // The file model of a File row: the answer's bytes in Base64, no file name.
    static vq::TPluginModeloArquivo Arquivo(const vq::Outcome& outcome);
    // The answer's bytes of a Stream row as a new stream, positioned at its start.
    static std::unique_ptr<std::stringstream> Fluxo(const vq::Outcome& outcome);

    // Runs `fazer`, then `limpar` whether `fazer` succeeded or raised: the filters and
    // queues that an operation consumes are reset either way.
    template <class F, class L>
    static decltype(auto) Consumindo(F&& fazer, L&& limpar) {
        struct Depois {
            L& limpar;
            ~Depois() { limpar(); }
        } depois{limpar};
        return fazer();
    }

    // A fresh request: proxy, GET, the façade's time-out and base URL, the application
    // headers ("app_version", "app_name", "app_hostname", each only when not empty).
    TRestRequest& NewRequest();
    // NewRequest, the "ambiente" header of that family's environment, the bearer token.
    TRestRequest& NewRequestNFCe();
    TRestRequest& NewRequestNFe();
    TRestRequest& NewRequestNFSe();
    TRestRequest& NewRequestMDe();
    TRestRequest& NewRequestReinf();
    TRestRequest& NewRequestFor(vq::Builder builder, bool withToken = true);
    TRestRequest& Request();

    // Sends the current request through the hooks; the answer becomes `Response()`.
    void ExecuteRequest();
    // Sends it without any hook; an HTTP error keeps its default text.
    TRestResponse SendDirect();
    // Sends a login: the body never reaches a hook, nor does a successful answer; an HTTP
    // error gets the server's message and reaches OnResponse, never OnError.
    TRestResponse SendLogin();

    std::string RequireBaseUrl() const;
    std::string ResolveAuthUrl() const;
    std::string RequireIdEmpresa() const;
    static void AddQueryDate(TRestRequest& request, const std::string& name, plat::TDateTime date);
    static void AddQueryText(TRestRequest& request, const std::string& name, const std::string& text);

    void LogRequest();
    void LogResponse(const TRestResponse& response);
    void LogErrorResponse(const ERestStatusException& e);
    // The text of the error body's "messageInfo", else "message", else the default text.
    static void ReplaceMessage(ERestStatusException& e);

private:
    template <class F>
    static void Lendo(const vq::Outcome& outcome, F&& ler) {
        try {
            ler();
        } catch (const vq::EJsonModelo& e) {
            throw ERestInvalidResponseException::Leitura(outcome.status, e.what());
        }
    }

    // Builds and sends an operation's request (Executar's checks first); the answer of a
    // normal send is the kept one, any other is put in `other`.
    const TRestResponse& Enviar(const vq::Operation& operation, const vq::Args& args, TRestResponse& other);
    void LerListaCada(const vq::Operation& operation, const vq::Args& args, const vq::TClasseModelo& classe,
                      void* contexto, void (*cada)(void* contexto, void* modelo));

    void ApplyProxy(TRestRequest& request);
    void ApplyBearerToken(TRestRequest& request);

    TVelquarineClient& FParent;
    std::unique_ptr<TRestRequest> FRequest;
    TRestResponse FResponse;
};

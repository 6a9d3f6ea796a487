#pragma once
// A loopback cloud fiscal service (QOR Cloud) over plain HTTP: the login, the NFC-e note
// resources (listing with filters, by key, by RP and series, import, send, cancel, resolve
// contingency, the print service's XML and PDF), the company and its certificate, and the
// NFC-e series. It keeps its state between calls (a note imported can be listed and
// downloaded; an import of a key it holds authorised or cancelled is refused with 409, one it
// holds in another situation replaces that note), records every request as it arrived
// (method, raw path and query, headers, body bytes) and the most exchanges it ever had in
// progress at once.
//
// Scripts come first: the next request that matches a script (method and decoded path, an
// empty one matching any) gets the scripted answer instead, and a script may delay its
// answer. Any other path, with no script, is answered 404 with a JSON "message". So the
// rest of the library is tested in "generic mode": script the answer, check the request.
//
// Notes are kept per company and environment (the "ambiente" header); companies,
// certificates and series per company. Members are those of the service's JSON: notes
// ("RP", "numeroNota", "serie", "_id", "dataEmissao", "valorTotal", "situacao",
// "protocolo", "chaveEletronica", "status", "modelo", "xmlContent", "integrado", ...),
// companies ("_id", "nome", "numDocumento", "endereco", "cscProducao", ...), certificate
// information ("password", "dataValidade", "numeroSerie", "razaoSocial", "cnpj",
// "emissor", "diasParaVencimento", "vencido", "certificado") and series ("serie",
// "principal", "ativo", "ultimoNumero", "numeroInicial", "numeroFinal").
//
// Data file (LerDados), one JSON object; every member optional:
//   {"credenciais": {"clientId": "...", "clientSecret": "...", "username": "", "password": ""},
//    "exigirToken": true,
//    "empresas": [{"_id": "...", "nome": "...", ...}],
//    "certificados": {"<company id>": {"password": "...", ..., "certificado": "<Base64>"}},
//    "series": {"<company id>": [{"serie": "1", ...}]},
//    "notas": [{"idEmpresa": "...", "ambiente": "taProducao", "nota": {...}, "xml": "<nfeProc...>"}]}
// A certificate may name its PFX file as "arquivoCertificado" instead of "certificado", and
// a note its XML file as "arquivoXml" instead of "xml" (paths relative to the data file).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

using JsonNuvem = nlohmann::ordered_json;

struct RequisicaoNuvem {
    std::string method;
    std::string path;   // as sent, percent-encoding kept, without the query
    std::string query;  // as sent, after "?"; empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // the bytes as received

    bool HasHeader(const std::string& name) const;
    std::string Header(const std::string& name) const;  // first of that name, case ignored
    int HeaderCount(const std::string& name) const;
    std::string DecodedPath() const;
    // The query's parameters decoded, in order.
    std::vector<std::pair<std::string, std::string>> QueryParams() const;
    std::string QueryParam(const std::string& name) const;
    bool HasQueryParam(const std::string& name) const;
};

struct RespostaNuvem {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    int atrasoMs = 0;  // waits this long first (the service's stop ends the wait)
};

struct RoteiroNuvem {
    std::string metodo;   // empty: any
    std::string caminho;  // decoded, from the first "/"; empty: any
    RespostaNuvem resposta;
};

struct NotaNuvem {
    std::string idEmpresa;
    std::string ambiente = "taProducao";
    JsonNuvem nota = JsonNuvem::object();
    std::string xml;  // the authorised XML's bytes; empty when the service has none
};

struct DadosNuvem {
    // Empty client id: any credentials are accepted.
    std::string clientId, clientSecret, username, password;
    bool exigirToken = true;
    std::vector<JsonNuvem> empresas;
    std::map<std::string, JsonNuvem> certificados;
    std::map<std::string, std::vector<JsonNuvem>> series;
    std::vector<NotaNuvem> notas;
};

class QorCloud {
public:
    explicit QorCloud(DadosNuvem dados = {}, int port = 0);
    ~QorCloud();
    QorCloud(const QorCloud&) = delete;
    QorCloud& operator=(const QorCloud&) = delete;

    static DadosNuvem LerDados(const std::string& arquivo);

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

    void Roteirizar(RoteiroNuvem roteiro);
    // An error answer with "message" and, when not empty, "messageInfo".
    void RoteirizarErro(const std::string& metodo, const std::string& caminho, int status,
                        const std::string& message, const std::string& messageInfo = "");

    std::vector<RequisicaoNuvem> Requisicoes() const;
    void LimparRequisicoes();
    // Drops the scripts no request has consumed.
    void LimparRoteiros();
    int Logins() const;
    // The most exchanges in progress at the same time since the start.
    int MaximoSimultaneas() const;

    void ExigirToken(bool exigir);
    void AdicionarNota(NotaNuvem nota);
    void AdicionarEmpresa(JsonNuvem empresa);
    void DefinirCertificado(const std::string& idEmpresa, JsonNuvem certificado);
    std::vector<NotaNuvem> Notas() const;
    std::optional<NotaNuvem> Nota(const std::string& idEmpresa, const std::string& ambiente,
                                  const std::string& chave) const;
    std::optional<JsonNuvem> Empresa(const std::string& id) const;
    std::optional<JsonNuvem> Certificado(const std::string& idEmpresa) const;
    std::vector<JsonNuvem> Series(const std::string& idEmpresa) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes

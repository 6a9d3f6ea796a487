#pragma once
// A loopback tax authority for NFC-e: an HTTPS server (client certificate of a trusted CA
// required) that answers the synchronous authorisation (NFeAutorizacao4, one note in
// enviNFe) and the protocol consult (NFeConsultaProtocolo4, consSitNFe) of the published
// layout 4.00 in SOAP 1.2. It keeps the notes it authorised (key, protocol, digest and the
// NFe element as received), answers consults from them, and signs the cancellation events
// it returns with its own certificate. Each request can be scripted per test; unscripted,
// the answers validate against retEnviNFe_v4.00.xsd and retConsSitNFe_v4.00.xsd.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "https_server.h"

namespace fakes {

// A note the authority knows.
struct NotaSefaz {
    std::string chave;
    std::string nProt;
    std::string dhRecbto;  // "2024-05-20T10:15:31-03:00"
    std::string digVal;
    int cStat = 100;       // 100, or 150 (authorised late)
    std::string nfe;       // the NFe element as received; empty for a note known beforehand
    // Cancellation (event 110111) registered for the note.
    std::string nProtCancelamento, dhCancelamento;
    bool Cancelada() const { return !nProtCancelamento.empty(); }
};

enum class CenarioSefaz {
    Padrao,        // authorisation: 104 + 100 (204 for a key already authorised); consult:
                   // 100 / 150 / 101 with the event / 217 by what the authority knows
    Autorizar150,  // 104 + 150
    RejeitarNota,  // 104 + protNFe with a rejection (default 704)
    RejeitarLote,  // the batch refused, no protNFe (default 225)
    Lote103,       // 103, received for later processing, with infRec
    Falha500,      // HTTP 500 with a SOAP fault
    Vazia,         // HTTP 200 with an empty body
    NaoXml,        // HTTP 200 with a body that is not XML
    Travar,        // nothing sent until travarMs has passed (or the authority stops)
    ResultadoInvalido,  // HTTP 200 whose result element holds text that is not XML
    SemProtocolo,       // authorisation: 104 without any protNFe
    OutraChave,         // authorisation: 104 + protNFe 100 of another key (nothing stored)
    EventoIlegivel,     // consult of a note it knows: 101 with its protNFe and a procEventoNFe
                        // that holds no evento
};

struct RoteiroSefaz {
    RoteiroSefaz() = default;
    RoteiroSefaz(CenarioSefaz c, int status = 0, std::string motivo = {})
        : cenario(c), cStat(status), xMotivo(std::move(motivo)) {}
    CenarioSefaz cenario = CenarioSefaz::Padrao;
    int cStat = 0;                    // status of a rejection; 0: the scenario's own
    std::string xMotivo;              // its reason; empty: the scenario's own
    bool prefixoNoResultado = false;  // the result element written with a namespace prefix
    int travarMs = 30000;
};

struct ConfiguracaoSefaz {
    // TLS server certificate and key (PEM files); empty: the test PKI's 127.0.0.1 one.
    std::string certPem, keyPem;
    // Clients must present a certificate issued by this CA (PEM file); empty: the test CA.
    std::string caConfiavelPem;
    // Certificate and key (PEM files) that sign the events; empty: one the test PKI makes.
    std::string assinaturaCertPem, assinaturaKeyPem;
    // Notes known beforehand, and the file of known notes (read at start when it exists,
    // rewritten whole after every change). Lines: key, nProt, dhRecbto, digVal, cStat,
    // cancellation nProt, cancellation dhRegEvento, NFe in Base64; TAB-separated, "#"
    // starts a comment. The protocols it gives continue after the highest sequence (the last ten
    // digits of a fifteen-digit number) of the notes it knows.
    std::vector<NotaSefaz> notas;
    std::string arquivoNotas;
    std::string verAplic = "SEFAZ-TESTE-1.00";
    int port = 0;  // 0: any free port
    // false: every answer closes its connection, so that Parar takes effect at once even for a
    // client that keeps its connection (the emitter does).
    bool manterConexoes = true;
};

class SefazAutorizadora {
public:
    static constexpr const char* kCaminhoAutorizacao = "/ws/NFeAutorizacao4.asmx";
    static constexpr const char* kCaminhoConsulta = "/ws/NFeConsultaProtocolo4.asmx";

    explicit SefazAutorizadora(ConfiguracaoSefaz conf = {});
    ~SefazAutorizadora();
    SefazAutorizadora(const SefazAutorizadora&) = delete;
    SefazAutorizadora& operator=(const SefazAutorizadora&) = delete;

    // The authority goes down: its port refuses every connection from now on (the requests
    // answered so far stay as they were).
    void Parar();

    int Port() const;
    std::string UrlAutorizacao() const;
    std::string UrlConsulta() const;
    // Services-table sections that send the NFC-e authorisation and consult of a state and
    // environment ('P' or 'H') here.
    std::string SecaoTabelaServicos(const std::string& uf, char ambiente) const;

    // Scripts the next request of that operation (one script per request, in order).
    void RoteirizarAutorizacao(RoteiroSefaz roteiro);
    void RoteirizarConsulta(RoteiroSefaz roteiro);
    // Makes a note known (as one of ConfiguracaoSefaz::notas), replacing one of its key.
    void Conhecer(NotaSefaz nota);
    // Registers the cancellation of an authorised note; false when the key is unknown.
    bool Cancelar(const std::string& chave);

    std::vector<NotaSefaz> Notas() const;
    std::optional<NotaSefaz> Nota(const std::string& chave) const;
    std::vector<FakeRequest> Requisicoes() const;

    static std::vector<NotaSefaz> LerArquivoNotas(const std::string& caminho);
    static void GravarArquivoNotas(const std::string& caminho, const std::vector<NotaSefaz>& notas);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes

#pragma once
// The NFC-e family's resource clients: the notes (`NotaFiscal`), the sales accounts that
// become notes (`Conta`), the tax-burden table (`IBPT`), the integration triggers
// (`Integracao`) and the series with their numbering (`Serie`). Every request carries the
// façade's NFC-e environment and the bearer token; the operations are the rows of
// cloudclient/tables/nfce.h.
//
// Results are new objects handed to the caller (models by value, lists owning their items).
// A note read from an answer has its "modelo" set to meNFCe, except the one that
// ResolverContingencia returns. Errors: what the executor raises (missing base URL or company
// id before anything is sent, the server's message on an HTTP error, a time-out, an answer
// that is not what the operation reads).
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cloudclient/client_padrao.h"
#include "platform/property.h"

class TVelquarineClientNFCeNotaFiscal : public TVelquarineClientPadrao {
public:
    using Nota = vq::TVelquarineModeloNotaEletronica;

    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The filters and options of the next requests. A listing consumes the filters and
    // resets them afterwards, whether it succeeds or fails; the key list lives until the
    // next Integrar.
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, std::string, App, "")  // header "app" of the sends
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, std::string, Id, "")
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, plat::TDateTime, DataEmissaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, plat::TDateTime, DataEmissaoFim, 0)
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, plat::TDateTime, DataCancelamentoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientNFCeNotaFiscal, plat::TDateTime, DataCancelamentoFim, 0)

public:
    TVelquarineClientNFCeNotaFiscal& Integrado(bool value);
    // A situation already in the list is not added again.
    TVelquarineClientNFCeNotaFiscal& AddSituacao(vq::TVQSituacaoNota value);
    // A key already in the list is not added again.
    TVelquarineClientNFCeNotaFiscal& AddChaveEletronica(std::string value);

    // GET the company's notes with the filters that are set: dates as "yyyy-MM-dd", "_id"
    // when not blank, "integrado" after Integrado, "situacao" the identifiers joined by ",".
    vq::TObjectList<Nota> List();
    // The same listing, each note handed to `cada` and freed after it, so a long period's notes
    // never stand whole in memory. An answer that cannot be read raises as List does, after
    // `cada` has seen the notes before the fault.
    void ListEach(const std::function<void(const Nota&)>& cada);
    // The same listing as the data packet of the notes' in-memory table.
    std::string ListOle();
    // The notes in error of the last month (today one month back to today); the filters are
    // neither used nor reset.
    vq::TObjectList<Nota> NotasComErro();
    std::string NotasComErroOle();

    // The note of an access key; a key the cloud does not know is its HTTP error (404).
    Nota ConsultarChaveNFCe(const std::string& chave);
    Nota ConsultarPorRP(const std::string& rp, const std::string& serie);
    // The batch file of an RP and series, as sent to the tax authority.
    vq::TPluginModeloArquivo ArquivoEnvLot(const std::string& rp, const std::string& serie);
    std::string Cupom(const std::string& chave);
    // The DANFE (PDF) and the authorised XML from the print service, as file models whose
    // content is the answer's bytes in Base64 (decode() gives the bytes back).
    vq::TPluginModeloArquivo Danfe(const std::string& chave);
    vq::TPluginModeloArquivo XmlDestinatario(const std::string& chave);
    // The XML written to `saveAs` (whole or not at all).
    void XmlDestinatario(const std::string& chave, const std::string& saveAs);

    Nota Cancelar(const std::string& chave, const std::string& justificativa);
    // POST a sale (its JSON text) to be issued; `contingencia` sends "offline" "true".
    Nota Enviar(const vq::TVelquarineModeloNotaFiscal& notaFiscal, bool contingencia);
    void EnviarEmail(const vq::TVelquarineModeloEmail& email);
    // An e-mail of one note: its key goes in "numeroNFSe", as the service reads it.
    void EnviarEmail(const std::string& chave);
    // Imports an authorised note: {"RP", "chaveEletronica", "xmlAutorizado"} with the XML's
    // own bytes in Base64; an empty RP goes as an empty string.
    Nota Importar(const std::string& rp, const std::string& chave, const std::string& xml);
    // The same with the note's JSON object and "xmlAutorizado" at its end.
    Nota Importar(const Nota& notaEletronica, const std::string& xml);
    // Marks the keys added with AddChaveEletronica; nothing is sent when there are none.
    // The key list is emptied afterwards in every case.
    void Integrar(bool integrado);
    // The note with the "modelo" the service gives.
    Nota ResolverContingencia(const std::string& chave, bool ignoraConta);

private:
    vq::Args Filtros() const;
    void LimparFiltros();
    static vq::TObjectList<Nota> NotasNFCe(vq::TObjectList<Nota> notas);
    static Nota NotaNFCe(Nota nota);

    bool FIntegrado = false;
    bool FUseIntegrado = false;
    std::vector<vq::TVQSituacaoNota> FSituacao;
    std::vector<std::string> FChaveEletronica;
};

class TVelquarineClientNFCeConta : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // POST an account (its JSON text) to be issued as an NFC-e ("app" "plugin", "offline"
    // "true" or "false"); the note that comes back also updates the account's "contaNFCe"
    // (RP from the note number, authorisation date, protocol, series, key, situation).
    vq::TVelquarineModeloNotaEletronica Enviar(vq::TVelquarineModeloConta& conta, bool offline);
    // Stores the key of the NFC-e issued for an account.
    void AtualizarNotaEletronica(double idConta, const std::string& chaveEletronica);
};

class TVelquarineClientNFCeIBPT : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The tax-burden table of a version (a zip), positioned at its start.
    std::unique_ptr<std::stringstream> Download(const std::string& versao);
};

// The company of these triggers is their argument, not the façade's.
class TVelquarineClientNFCeIntegracao : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    void IntegrarEmpresa(const std::string& idEmpresa);
    void IntegrarRegraFiscal(const std::string& idEmpresa);
    void IntegrarSerie(const std::string& idEmpresa);
    // The whole table, or one state's when `uf` is not empty.
    void IntegrarIBPT(const std::string& uf);
};

class TVelquarineClientNFCeSerie : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TObjectList<vq::TVelquarineModeloSerie> Listar();
    vq::TVelquarineModeloSerie Buscar(const std::string& serie);
    // Bodies are the series' JSON object (empty values left out).
    void Inserir(const vq::TVelquarineModeloSerie& serie);
    void Alterar(const vq::TVelquarineModeloSerie& serie);
    void Excluir(const std::string& serie);
    vq::TVelquarineModeloProdutoSerieNumeracao BuscarNumeracao(const std::string& serie, int numero);
    void InserirNumeracao(const std::string& serie, int numeroInicial, int numeroFinal);
    void InserirNumeracao(const std::string& serie, int numero);
    // PUT the numbering of the status's note number with that status.
    void AtualizarStatus(const std::string& serie, const vq::TVelquarineModeloProdutoSerieNumeracaoStatus& status);
    // Voids a range of numbers of the range's series (its JSON text).
    vq::TVelquarineModeloInfoInutilizacao InutilizarFaixa(const vq::TVelquarineModeloFaixaInutilizacao& faixa);
};

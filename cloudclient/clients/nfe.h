#pragma once
// The NF-e family's resource clients (model 55): the notes (`NotaFiscal`), the accounts
// that become notes (`Conta`) and the series (`Serie`). Every request carries the façade's
// NF-e environment and the bearer token; the operations are the rows of
// cloudclient/tables/nfe.h. A note read from an answer has its "modelo" set to meNFe.
//
// The note client owns an NFC-e note client on the same façade and passes most of its
// filters on to it, so that one listing can return the notes of both models.
#include <memory>
#include <string>
#include <vector>

#include "cloudclient/client_padrao.h"
#include "cloudclient/clients/nfce.h"
#include "cloudclient/clients/serie.h"

class TVelquarineClientNFeNotaFiscal : public TVelquarineClientPadrao {
public:
    using Nota = vq::TVelquarineModeloNotaEletronica;

    explicit TVelquarineClientNFeNotaFiscal(TVelquarineClient& parent);
    ~TVelquarineClientNFeNotaFiscal() override;

    // Filters and options. Each setter but Devolucao also sets the NFC-e note client's
    // filter of the same name, which waits there for that client's next listing.
    TVelquarineClientNFeNotaFiscal& App(std::string value);
    TVelquarineClientNFeNotaFiscal& Id(std::string value);
    TVelquarineClientNFeNotaFiscal& DataEmissaoInicio(plat::TDateTime value);
    TVelquarineClientNFeNotaFiscal& DataEmissaoFim(plat::TDateTime value);
    TVelquarineClientNFeNotaFiscal& DataCancelamentoInicio(plat::TDateTime value);
    TVelquarineClientNFeNotaFiscal& DataCancelamentoFim(plat::TDateTime value);
    TVelquarineClientNFeNotaFiscal& Devolucao(bool value);
    TVelquarineClientNFeNotaFiscal& Integrado(bool value);
    TVelquarineClientNFeNotaFiscal& AddSituacao(vq::TVQSituacaoNota value);
    TVelquarineClientNFeNotaFiscal& AddChaveEletronica(std::string value);
    const std::string& App() const { return FApp; }

    // The company's NF-e notes with the filters that are set; with `ambosModelos` the
    // NFC-e notes come first (the NFC-e client's own listing). The NF-e filters are reset
    // afterwards, whether it succeeds or fails.
    vq::TObjectList<Nota> List(bool ambosModelos);
    // List(false) as the data packet of the notes' table.
    std::string ListOle();
    // The notes in error of the last month; the filters are neither used nor reset.
    vq::TObjectList<Nota> NotasComErro();
    std::string NotasComErroOle();

    Nota ConsultarChaveNFe(const std::string& chave);
    Nota ConsultarPorRP(const std::string& rp, const std::string& serie);
    vq::TPluginModeloArquivo ArquivoEnvLot(const std::string& rp, const std::string& serie);
    vq::TPluginModeloArquivo Danfe(const std::string& chave);
    vq::TPluginModeloArquivo XmlDestinatario(const std::string& chave);
    // The XML written to `saveAs` (whole or not at all).
    void XmlDestinatario(const std::string& chave, const std::string& saveAs);
    Nota Cancelar(const std::string& chave, const std::string& justificativa);
    Nota Enviar(const vq::TVelquarineModeloNotaFiscal& notaFiscal);
    // A correction letter: {"textoCorrecao"}; the letter answered, with the note's key.
    vq::TVelquarineModeloCCe EnviarCCe(const std::string& chave, const std::string& correcao);
    // A return of the note `chaveDevolvida`: {"motivo", "notaFiscal"} with the sale's JSON
    // object.
    Nota EnviarDevolucao(const std::string& chaveDevolvida, const std::string& motivo,
                         const vq::TVelquarineModeloNotaFiscal& notaFiscal);
    void EnviarEmail(const vq::TVelquarineModeloEmail& email);
    // An e-mail of one note: its key goes in "numeroNFSe", as the service reads it.
    void EnviarEmail(const std::string& chave);
    // Marks the keys added here; nothing is sent when there are none. The key list is
    // emptied afterwards in every case (the NFC-e client's copy waits for its own Integrar).
    void Integrar(bool integrado);

private:
    vq::Args Filtros() const;
    void LimparFiltros();

    std::string FApp;
    std::string FId;
    plat::TDateTime FDataEmissaoInicio = 0, FDataEmissaoFim = 0;
    plat::TDateTime FDataCancelamentoInicio = 0, FDataCancelamentoFim = 0;
    bool FDevolucao = false, FUseDevolucao = false;
    bool FIntegrado = false, FUseIntegrado = false;
    std::vector<vq::TVQSituacaoNota> FSituacao;
    std::vector<std::string> FChaveEletronica;
    std::unique_ptr<TVelquarineClientNFCeNotaFiscal> FClientNFCe;
};

class TVelquarineClientNFeConta : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // POST an account (its JSON text) to be issued as an NF-e; the account is not changed.
    vq::TVelquarineModeloNotaEletronica Enviar(const vq::TVelquarineModeloConta& conta, bool offline);
    void AtualizarNotaEletronica(double idConta, const std::string& chaveEletronica);
};

class TVelquarineClientNFeSerie : public TVelquarineClientSeriePadrao {
public:
    explicit TVelquarineClientNFeSerie(TVelquarineClient& parent);

    // Voids a range of numbers of the range's series (its JSON text).
    vq::TVelquarineModeloInfoInutilizacao InutilizarFaixa(const vq::TVelquarineModeloFaixaInutilizacao& faixa);
};

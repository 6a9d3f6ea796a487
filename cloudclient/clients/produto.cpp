/*
 * Routes note operations that start from an access key alone to the NF-e or the NFC-e note client
 * of the parent façade, choosing by two digits read from the key. It also relays a receipt request
 * to the NFC-e note client and rewraps its error. The routing class keeps state between calls:
 * chained setters fill filters and two key lists. Integrar and List hand that state to the model
 * clients, then empty it through local guard objects whose destructors run on normal return and on
 * exceptions alike. A List call therefore also drops keys queued for Integrar, because its reset
 * clears both key lists.
 */
#include "cloudclient/clients/produto.h"

#include <exception>

#include "cloudclient/client.h"
#include "cloudclient/clients/filtros.h"
#include "platform/format.h"


TVelquarineClientProdutoNotaFiscal::Modelo TVelquarineClientProdutoNotaFiscal::ModeloDaChave(const std::string& chave) {
    // Reads zero-based offsets 20 and 21, so characters 21 and 22 of a 44-character key decide. A
    // key of 20 characters or fewer yields an empty model, and a 21-character key yields a
    // one-character model; both fall through to the exception.
    const std::string modelo = chave.size() > 20 ? chave.substr(20, 2) : std::string();
    if (modelo == "65") return Modelo::NFCe;
    if (modelo == "55") return Modelo::NFe;
    throw plat::Exception(plat::Format("Modelo %s inválido extraído da chave %s.", modelo, chave));
}

TVelquarineClientProdutoNotaFiscal::Nota TVelquarineClientProdutoNotaFiscal::ConsultarChave(const std::string& chave) {
    // Each single-key operation validates the model before touching either client, so a bad key
    // throws and sends nothing. A key with "55" falls through to the NF-e client.
    if (ModeloDaChave(chave) == Modelo::NFCe) return FParent.NFCe().NotaFiscal().ConsultarChaveNFCe(chave);
    return FParent.NFe().NotaFiscal().ConsultarChaveNFe(chave);
}

TVelquarineClientProdutoNotaFiscal::Nota TVelquarineClientProdutoNotaFiscal::Cancelar(const std::string& chave,
                                                                                      const std::string& justificativa) {
    if (ModeloDaChave(chave) == Modelo::NFCe) return FParent.NFCe().NotaFiscal().Cancelar(chave, justificativa);
    return FParent.NFe().NotaFiscal().Cancelar(chave, justificativa);
}

vq::TPluginModeloArquivo TVelquarineClientProdutoNotaFiscal::Danfe(const std::string& chave) {
    if (ModeloDaChave(chave) == Modelo::NFCe) return FParent.NFCe().NotaFiscal().Danfe(chave);
    return FParent.NFe().NotaFiscal().Danfe(chave);
}

vq::TPluginModeloArquivo TVelquarineClientProdutoNotaFiscal::XmlDestinatario(const std::string& chave) {
    if (ModeloDaChave(chave) == Modelo::NFCe) return FParent.NFCe().NotaFiscal().XmlDestinatario(chave);
    return FParent.NFe().NotaFiscal().XmlDestinatario(chave);
}

void TVelquarineClientProdutoNotaFiscal::XmlDestinatario(const std::string& chave, const std::string& saveAs) {
    if (ModeloDaChave(chave) == Modelo::NFCe) return FParent.NFCe().NotaFiscal().XmlDestinatario(chave, saveAs);
    FParent.NFe().NotaFiscal().XmlDestinatario(chave, saveAs);
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::AddChaveEletronica(std::string value) {
    // The model check runs before anything is stored, so a key with an unknown model throws and
    // leaves both lists unchanged. The reference selects which list vq::AcrescentarUmaVez receives
    // the key into.
    std::vector<std::string>& chaves = ModeloDaChave(value) == Modelo::NFCe ? FChaveNFCe : FChaveNFe;
    vq::AcrescentarUmaVez(chaves, std::move(value));
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::AddSituacao(vq::TVQSituacaoNota value) {
    vq::AcrescentarUmaVez(FSituacao, value);
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::Id(std::string value) {
    FId = std::move(value);
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::DataEmissaoInicio(plat::TDateTime value) {
    FDataEmissaoInicio = value;
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::DataEmissaoFim(plat::TDateTime value) {
    FDataEmissaoFim = value;
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::DataCancelamentoInicio(plat::TDateTime value) {
    FDataCancelamentoInicio = value;
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::DataCancelamentoFim(plat::TDateTime value) {
    FDataCancelamentoFim = value;
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::Integrado(bool value) {
    FIntegrado = value;
    // FUseIntegrado lets List tell an unset flag from an explicit false; Integrado is forwarded to
    // the NF-e client only after this setter has been called.
    FUseIntegrado = true;
    return *this;
}

TVelquarineClientProdutoNotaFiscal& TVelquarineClientProdutoNotaFiscal::Devolucao(bool value) {
    FDevolucao = value;
    FUseDevolucao = true;
    return *this;
}

void TVelquarineClientProdutoNotaFiscal::Integrar() {
    // The guard empties both key lists whether the loops finish or a request throws. If the NF-e
    // request fails, the NFC-e keys are never sent, yet they are discarded as well.
    struct Depois {
        TVelquarineClientProdutoNotaFiscal& c;
        ~Depois() {
            c.FChaveNFe.clear();
            c.FChaveNFCe.clear();
        }
    } depois{*this};
    if (!FChaveNFe.empty()) {
        TVelquarineClientNFeNotaFiscal& nfe = FParent.NFe().NotaFiscal();
        // Keys are copied into the model client's own key list, and only a non-empty list triggers
        // that client's Integrar, so a model with no keys sends no request.
        for (const std::string& chave : FChaveNFe) nfe.AddChaveEletronica(chave);
        nfe.Integrar(true);
    }
    if (!FChaveNFCe.empty()) {
        TVelquarineClientNFCeNotaFiscal& nfce = FParent.NFCe().NotaFiscal();
        for (const std::string& chave : FChaveNFCe) nfce.AddChaveEletronica(chave);
        nfce.Integrar(true);
    }
}

void TVelquarineClientProdutoNotaFiscal::Limpar() {
    // Besides the filters, this clears the key lists queued for Integrar, so a List call between
    // AddChaveEletronica and Integrar loses those keys.
    FDataEmissaoInicio = FDataEmissaoFim = FDataCancelamentoInicio = FDataCancelamentoFim = 0;
    FSituacao.clear();
    FChaveNFe.clear();
    FChaveNFCe.clear();
    FIntegrado = FUseIntegrado = false;
    FId.clear();
}

vq::TObjectList<TVelquarineClientProdutoNotaFiscal::Nota> TVelquarineClientProdutoNotaFiscal::List(bool ambosModelos) {
    struct Depois {
        TVelquarineClientProdutoNotaFiscal& c;
        // Runs after the NF-e List returns or throws, including when copying the filters fails
        // partway.
        ~Depois() { c.Limpar(); }
    } depois{*this};
    TVelquarineClientNFeNotaFiscal& nfe = FParent.NFe().NotaFiscal();
    // Dates and Id are always copied, zeros and an empty Id included, so they overwrite whatever
    // the NF-e client held. Situations are appended one by one, and the two flags are copied only
    // when their setter ran. Every listing goes through the NF-e client; `ambosModelos` is passed
    // on unchanged.
    nfe.DataEmissaoInicio(FDataEmissaoInicio)
        .DataEmissaoFim(FDataEmissaoFim)
        .DataCancelamentoInicio(FDataCancelamentoInicio)
        .DataCancelamentoFim(FDataCancelamentoFim)
        .Id(FId);
    for (vq::TVQSituacaoNota s : FSituacao) nfe.AddSituacao(s);
    if (FUseIntegrado) nfe.Integrado(FIntegrado);
    if (FUseDevolucao) nfe.Devolucao(FDevolucao);
    return nfe.List(ambosModelos);
}

std::string TVelquarineClientProdutoImpressaoCupom::ImprimirCupom(const std::string& chave) {
    try {
        return FParent.NFCe().NotaFiscal().Cupom(chave);
    } catch (const std::exception& e) {
        throw plat::Exception(plat::Format("Erro ao buscar cupom da nota %s: %s.", chave, e.what()));
    }
}

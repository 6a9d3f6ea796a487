#pragma once
// The product-routing group's leaves. The note client serves a caller that holds an access
// key without knowing its model: it reads the model from the key (positions 21-22, "55" or
// "65") and forwards each operation to the NF-e or the NFC-e note client of the same façade;
// any other model raises "Modelo %s inválido extraído da chave %s." before anything is sent.
// The printing client fetches the text of an NFC-e receipt. Neither sends anything itself.
#include <string>
#include <vector>

#include "cloudclient/models/modelos.h"
#include "platform/datetime.h"
#include "platform/property.h"

class TVelquarineClient;

class TVelquarineClientProdutoNotaFiscal {
public:
    using Nota = vq::TVelquarineModeloNotaEletronica;

    explicit TVelquarineClientProdutoNotaFiscal(TVelquarineClient& parent) : FParent(parent) {}
    TVelquarineClient& Parent() const { return FParent; }

    Nota ConsultarChave(const std::string& chave);
    Nota Cancelar(const std::string& chave, const std::string& justificativa);
    vq::TPluginModeloArquivo Danfe(const std::string& chave);
    vq::TPluginModeloArquivo XmlDestinatario(const std::string& chave);
    void XmlDestinatario(const std::string& chave, const std::string& saveAs);

    // Filters of the next List, and the keys of the next Integrar (each to its model's list).
    TVelquarineClientProdutoNotaFiscal& AddChaveEletronica(std::string value);
    TVelquarineClientProdutoNotaFiscal& AddSituacao(vq::TVQSituacaoNota value);
    TVelquarineClientProdutoNotaFiscal& Id(std::string value);
    TVelquarineClientProdutoNotaFiscal& DataEmissaoInicio(plat::TDateTime value);
    TVelquarineClientProdutoNotaFiscal& DataEmissaoFim(plat::TDateTime value);
    TVelquarineClientProdutoNotaFiscal& DataCancelamentoInicio(plat::TDateTime value);
    TVelquarineClientProdutoNotaFiscal& DataCancelamentoFim(plat::TDateTime value);
    TVelquarineClientProdutoNotaFiscal& Integrado(bool value);
    // Kept from one List to the next.
    TVelquarineClientProdutoNotaFiscal& Devolucao(bool value);

    // Marks the NF-e keys, then the NFC-e keys, each list only when it holds any; both
    // lists are emptied afterwards, also when a request failed.
    void Integrar();
    // The NF-e note client's List with these filters (NFC-e notes first with
    // `ambosModelos`); the filters but Devolucao are reset afterwards, also on failure.
    vq::TObjectList<Nota> List(bool ambosModelos);

private:
    enum class Modelo { NFe, NFCe };
    static Modelo ModeloDaChave(const std::string& chave);
    void Limpar();

    TVelquarineClient& FParent;
    std::string FId;
    plat::TDateTime FDataEmissaoInicio = 0, FDataEmissaoFim = 0;
    plat::TDateTime FDataCancelamentoInicio = 0, FDataCancelamentoFim = 0;
    bool FDevolucao = false, FIntegrado = false, FUseIntegrado = false;
    std::vector<vq::TVQSituacaoNota> FSituacao;
    std::vector<std::string> FChaveNFe, FChaveNFCe;
    bool FUseDevolucao = false;
};

class TVelquarineClientProdutoImpressaoCupom {
public:
    explicit TVelquarineClientProdutoImpressaoCupom(TVelquarineClient& parent) : FParent(parent) {}
    TVelquarineClient& Parent() const { return FParent; }

    // Kept for the caller; no request uses them.
    ZQ_PROPERTY(TVelquarineClientProdutoImpressaoCupom, vq::TVQModeloImpressora, Modelo,
                vq::TVQModeloImpressora::miEpsonTMT20)
    ZQ_PROPERTY(TVelquarineClientProdutoImpressaoCupom, std::string, Porta, "USB")
    ZQ_PROPERTY(TVelquarineClientProdutoImpressaoCupom, bool, CortaPapel, true)

public:
    // The receipt text of an NFC-e; any error comes back as "Erro ao buscar cupom da nota
    // %s: %s." with the key and the underlying message.
    std::string ImprimirCupom(const std::string& chave);

private:
    TVelquarineClient& FParent;
};

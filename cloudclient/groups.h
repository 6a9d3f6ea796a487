/*
 * Lets the façade reach each document family's resource clients by reference through small holder
 * objects. vq::Child does the lazy creation: the first accessor call builds the leaf from the
 * stored façade reference, and later calls return that same leaf, so a leaf's own settings, such
 * as the report paths, persist between calls. The groups can be neither copied nor moved, and a
 * reference an accessor returns stays valid for the life of its group.
 */
#pragma once
// The family groups of the façade and their resource clients (leaves). A group holds the
// façade (not owned) and one leaf per resource, each made on first access with the façade
// (not the group) as its parent; the group frees the leaves it made, in field order, each
// field emptied before its object is freed.
//
// A leaf states its operations as rows of its family's table (cloudclient/tables/) and runs
// them through TVelquarineClientPadrao::Executar; its typed operations (models in and out)
// live in cloudclient/clients/<family>.h.
#include <memory>
#include <utility>

#include "cloudclient/client_padrao.h"
#include "cloudclient/clients/brasil.h"
#include "cloudclient/clients/mde.h"
#include "cloudclient/clients/nfce.h"
#include "cloudclient/clients/nfe.h"
#include "cloudclient/clients/nfse.h"
#include "cloudclient/clients/paf.h"
#include "cloudclient/clients/produto.h"
#include "cloudclient/clients/reinf.h"
#include "cloudclient/clients/report.h"

// A declaration is enough because the groups and Child only store and pass the façade by
// reference.
class TVelquarineClient;

namespace vq {

// A child made on first access and kept until freed.
template <typename T>
class Child {
public:
    // Constructs T from parent on the first call only; later calls ignore the argument and return
    // the same object, so passing another parent then has no effect. After Free, the next call
    // builds a fresh T and any settings the old one held are gone.
    T& Get(TVelquarineClient& parent) {
        if (!object_) object_ = std::make_unique<T>(parent);
        return *object_;
    }
    // Reports whether the object exists without creating it; false before the first Get and again
    // after Free.
    bool Exists() const { return object_ != nullptr; }
    // The field is emptied before the object is freed.
    void Free() { std::unique_ptr<T> old = std::move(object_); }

private:
    // Null until the first Get; unique_ptr makes Child move-only, which by itself already rules
    // out copying a group.
    std::unique_ptr<T> object_;
};

}  // namespace vq

// Brasil (cloudclient/clients/brasil.h)
class TVelquarineClientBrasil {
public:
    // Stores only the reference; none of the nine leaves is built until its accessor runs, and the
    // façade has to stay alive while this group is used.
    explicit TVelquarineClientBrasil(TVelquarineClient& parent) : FParent(parent) {}
    // Defined in groups.cpp, where each field is freed explicitly.
    ~TVelquarineClientBrasil();
    // With copying deleted and a destructor declared, no move constructor or move assignment is
    // generated, so the group is neither copyable nor movable and its leaves keep a single owner.
    TVelquarineClientBrasil(const TVelquarineClientBrasil&) = delete;
    TVelquarineClientBrasil& operator=(const TVelquarineClientBrasil&) = delete;

    // Every accessor follows one pattern: FParent goes to Child::Get, so repeated calls return the
    // same leaf and whatever that leaf stores carries over to the next call.
    TVelquarineClientBrasilConta& Conta() { return FConta.Get(FParent); }
    TVelquarineClientBrasilContaLog& ContaLog() { return FContaLog.Get(FParent); }
    TVelquarineClientBrasilEmpresa& Empresa() { return FEmpresa.Get(FParent); }
    TVelquarineClientBrasilImposto& Imposto() { return FImposto.Get(FParent); }
    TVelquarineClientBrasilItem& Item() { return FItem.Get(FParent); }
    TVelquarineClientBrasilProdutoParametros& ProdutoParametros() { return FProdutoParametros.Get(FParent); }
    TVelquarineClientBrasilRegraFiscal& RegraFiscal() { return FRegraFiscal.Get(FParent); }
    TVelquarineClientBrasilTipoDebCred& TipoDebCred() { return FTipoDebCred.Get(FParent); }
    TVelquarineClientBrasilUsuarioSistema& UsuarioSistema() { return FUsuarioSistema.Get(FParent); }

private:
    // A reference member, so it cannot be pointed at another façade after construction.
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientBrasilConta> FConta;
    vq::Child<TVelquarineClientBrasilContaLog> FContaLog;
    vq::Child<TVelquarineClientBrasilEmpresa> FEmpresa;
    vq::Child<TVelquarineClientBrasilImposto> FImposto;
    vq::Child<TVelquarineClientBrasilItem> FItem;
    vq::Child<TVelquarineClientBrasilProdutoParametros> FProdutoParametros;
    vq::Child<TVelquarineClientBrasilRegraFiscal> FRegraFiscal;
    vq::Child<TVelquarineClientBrasilTipoDebCred> FTipoDebCred;
    vq::Child<TVelquarineClientBrasilUsuarioSistema> FUsuarioSistema;
};

// MDe (cloudclient/clients/mde.h)

class TVelquarineClientMDe {
public:
    // Five leaves; the constructor only stores the reference and builds none of them.
    explicit TVelquarineClientMDe(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientMDe();
    TVelquarineClientMDe(const TVelquarineClientMDe&) = delete;
    TVelquarineClientMDe& operator=(const TVelquarineClientMDe&) = delete;

    TVelquarineClientMDeDistribuicao& Distribuicao() { return FDistribuicao.Get(FParent); }
    TVelquarineClientMDeHistoricoConsulta& HistoricoConsulta() { return FHistoricoConsulta.Get(FParent); }
    TVelquarineClientMDeNotaEletronica& NotaEletronica() { return FNotaEletronica.Get(FParent); }
    TVelquarineClientMDeNotaEletronicaAnexo& NotaEletronicaAnexo() { return FNotaEletronicaAnexo.Get(FParent); }
    TVelquarineClientMDeProcesso& Processo() { return FProcesso.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientMDeDistribuicao> FDistribuicao;
    vq::Child<TVelquarineClientMDeHistoricoConsulta> FHistoricoConsulta;
    vq::Child<TVelquarineClientMDeNotaEletronica> FNotaEletronica;
    vq::Child<TVelquarineClientMDeNotaEletronicaAnexo> FNotaEletronicaAnexo;
    vq::Child<TVelquarineClientMDeProcesso> FProcesso;
};

// NFCe (cloudclient/clients/nfce.h)
class TVelquarineClientNFCe {
public:
    // Five leaves, none of which exists until its accessor is first called.
    explicit TVelquarineClientNFCe(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientNFCe();
    TVelquarineClientNFCe(const TVelquarineClientNFCe&) = delete;
    TVelquarineClientNFCe& operator=(const TVelquarineClientNFCe&) = delete;

    TVelquarineClientNFCeConta& Conta() { return FConta.Get(FParent); }
    TVelquarineClientNFCeIBPT& IBPT() { return FIBPT.Get(FParent); }
    TVelquarineClientNFCeIntegracao& Integracao() { return FIntegracao.Get(FParent); }
    TVelquarineClientNFCeNotaFiscal& NotaFiscal() { return FNotaFiscal.Get(FParent); }
    TVelquarineClientNFCeSerie& Serie() { return FSerie.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientNFCeConta> FConta;
    vq::Child<TVelquarineClientNFCeIBPT> FIBPT;
    vq::Child<TVelquarineClientNFCeIntegracao> FIntegracao;
    vq::Child<TVelquarineClientNFCeNotaFiscal> FNotaFiscal;
    vq::Child<TVelquarineClientNFCeSerie> FSerie;
};

// NFe (cloudclient/clients/nfe.h)

class TVelquarineClientNFe {
public:
    // Holds the NFe family's three leaves, none built at construction.
    explicit TVelquarineClientNFe(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientNFe();
    TVelquarineClientNFe(const TVelquarineClientNFe&) = delete;
    TVelquarineClientNFe& operator=(const TVelquarineClientNFe&) = delete;

    // These accessors hand out the same three objects for the group's whole life; the references
    // stay valid until the destructor frees them.
    TVelquarineClientNFeConta& Conta() { return FConta.Get(FParent); }
    TVelquarineClientNFeNotaFiscal& NotaFiscal() { return FNotaFiscal.Get(FParent); }
    TVelquarineClientNFeSerie& Serie() { return FSerie.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientNFeConta> FConta;
    vq::Child<TVelquarineClientNFeNotaFiscal> FNotaFiscal;
    vq::Child<TVelquarineClientNFeSerie> FSerie;
};

// NFSe (cloudclient/clients/nfse.h)

class TVelquarineClientNFSe {
public:
    // Four leaves, built lazily like those of the other groups.
    explicit TVelquarineClientNFSe(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientNFSe();
    TVelquarineClientNFSe(const TVelquarineClientNFSe&) = delete;
    TVelquarineClientNFSe& operator=(const TVelquarineClientNFSe&) = delete;

    // NotaEletronica here is the NFSe family's leaf type, a different type from the MDe group's
    // NotaEletronica leaf.
    TVelquarineClientNFSeNotaEletronica& NotaEletronica() { return FNotaEletronica.Get(FParent); }
    TVelquarineClientNFSeParametros& Parametros() { return FParametros.Get(FParent); }
    TVelquarineClientNFSeSerie& Serie() { return FSerie.Get(FParent); }
    TVelquarineClientNFSeSerieNumeracao& SerieNumeracao() { return FSerieNumeracao.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientNFSeNotaEletronica> FNotaEletronica;
    vq::Child<TVelquarineClientNFSeParametros> FParametros;
    vq::Child<TVelquarineClientNFSeSerie> FSerie;
    vq::Child<TVelquarineClientNFSeSerieNumeracao> FSerieNumeracao;
};

// PAF (cloudclient/clients/paf.h)

class TVelquarineClientPAF {
public:
    // Thirteen leaves, the largest group; building the group still creates none of them.
    explicit TVelquarineClientPAF(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientPAF();
    TVelquarineClientPAF(const TVelquarineClientPAF&) = delete;
    TVelquarineClientPAF& operator=(const TVelquarineClientPAF&) = delete;

    TVelquarineClientPAFEmpresa& Empresa() { return FEmpresa.Get(FParent); }
    TVelquarineClientPAFEmpresaDesenvolvedora& EmpresaDesenvolvedora() { return FEmpresaDesenvolvedora.Get(FParent); }
    // DAVD2, DAVD3 and DAVD4 are three distinct leaf types, each with its own Child.
    TVelquarineClientPAFDAVD2& DAVD2() { return FDAVD2.Get(FParent); }
    TVelquarineClientPAFDAVD3& DAVD3() { return FDAVD3.Get(FParent); }
    TVelquarineClientPAFDAVD4& DAVD4() { return FDAVD4.Get(FParent); }
    TVelquarineClientPAFArquivo& Arquivo() { return FArquivo.Get(FParent); }
    TVelquarineClientPAFEstoqueE2& EstoqueE2() { return FEstoqueE2.Get(FParent); }
    TVelquarineClientPAFPagamentoA2& PagamentoA2() { return FPagamentoA2.Get(FParent); }
    TVelquarineClientPAFMercadoriaP2& MercadoriaP2() { return FMercadoriaP2.Get(FParent); }
    TVelquarineClientPAFNFCeEmitidaJ1& NFCeEmitidaJ1() { return FNFCeEmitidaJ1.Get(FParent); }
    TVelquarineClientPAFNFCeContingenciaJ2& NFCeContingenciaJ2() { return FNFCeContingenciaJ2.Get(FParent); }
    TVelquarineClientPAFTotalizacaoVendasZ4& TotalizacaoVendasZ4() { return FTotalizacaoVendasZ4.Get(FParent); }
    TVelquarineClientPAFTotalizacaoArquivoZ9& TotalizacaoArquivoZ9() { return FTotalizacaoArquivoZ9.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientPAFEmpresa> FEmpresa;
    vq::Child<TVelquarineClientPAFEmpresaDesenvolvedora> FEmpresaDesenvolvedora;
    vq::Child<TVelquarineClientPAFDAVD2> FDAVD2;
    vq::Child<TVelquarineClientPAFDAVD3> FDAVD3;
    vq::Child<TVelquarineClientPAFDAVD4> FDAVD4;
    vq::Child<TVelquarineClientPAFArquivo> FArquivo;
    vq::Child<TVelquarineClientPAFEstoqueE2> FEstoqueE2;
    vq::Child<TVelquarineClientPAFPagamentoA2> FPagamentoA2;
    vq::Child<TVelquarineClientPAFMercadoriaP2> FMercadoriaP2;
    vq::Child<TVelquarineClientPAFNFCeEmitidaJ1> FNFCeEmitidaJ1;
    vq::Child<TVelquarineClientPAFNFCeContingenciaJ2> FNFCeContingenciaJ2;
    vq::Child<TVelquarineClientPAFTotalizacaoVendasZ4> FTotalizacaoVendasZ4;
    vq::Child<TVelquarineClientPAFTotalizacaoArquivoZ9> FTotalizacaoArquivoZ9;
};

// Produto (cloudclient/clients/produto.h)

class TVelquarineClientProduto {
public:
    // Two leaves; as in the other groups, constructing it only stores the façade reference.
    explicit TVelquarineClientProduto(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientProduto();
    TVelquarineClientProduto(const TVelquarineClientProduto&) = delete;
    TVelquarineClientProduto& operator=(const TVelquarineClientProduto&) = delete;

    // The accessor is named Impressora but returns the ImpressaoCupom leaf, kept in FImpressora.
    TVelquarineClientProdutoImpressaoCupom& Impressora() { return FImpressora.Get(FParent); }
    TVelquarineClientProdutoNotaFiscal& NotaFiscal() { return FNotaFiscal.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientProdutoImpressaoCupom> FImpressora;
    vq::Child<TVelquarineClientProdutoNotaFiscal> FNotaFiscal;
};

// Reinf (cloudclient/clients/reinf.h)

class TVelquarineClientReinf {
public:
    // Ten leaves, each created the first time its accessor is called.
    explicit TVelquarineClientReinf(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientReinf();
    TVelquarineClientReinf(const TVelquarineClientReinf&) = delete;
    TVelquarineClientReinf& operator=(const TVelquarineClientReinf&) = delete;

    // Each Child owns its own object, so two accessors never share a leaf even when their leaf
    // types are related.
    TVelquarineClientReinfEntidadeLigada& EntidadeLigada() { return FEntidadeLigada.Get(FParent); }
    TVelquarineClientReinfFechamentoReaberturaR2000& FechamentoReaberturaR2000() { return FFechamentoReaberturaR2000.Get(FParent); }
    TVelquarineClientReinfFechamentoReaberturaR4000& FechamentoReaberturaR4000() { return FFechamentoReaberturaR4000.Get(FParent); }
    TVelquarineClientReinfInformeRendimento& InformeRendimento() { return FInformeRendimento.Get(FParent); }
    TVelquarineClientReinfLancamentoFederal& LancamentoFederal() { return FLancamentoFederal.Get(FParent); }
    TVelquarineClientReinfLancamentoPrevidenciario& LancamentoPrevidenciario() { return FLancamentoPrevidenciario.Get(FParent); }
    TVelquarineClientReinfResumoLancamentos& ResumoLancamentos() { return FResumoLancamentos.Get(FParent); }
    TVelquarineClientReinfTransmissao& Transmissao() { return FTransmissao.Get(FParent); }
    TVelquarineClientReinfTransmissaoEvento& TransmissaoEvento() { return FTransmissaoEvento.Get(FParent); }
    TVelquarineClientReinfTransmissaoR1000& TransmissaoR1000() { return FTransmissaoR1000.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientReinfEntidadeLigada> FEntidadeLigada;
    vq::Child<TVelquarineClientReinfFechamentoReaberturaR2000> FFechamentoReaberturaR2000;
    vq::Child<TVelquarineClientReinfFechamentoReaberturaR4000> FFechamentoReaberturaR4000;
    vq::Child<TVelquarineClientReinfInformeRendimento> FInformeRendimento;
    vq::Child<TVelquarineClientReinfLancamentoFederal> FLancamentoFederal;
    vq::Child<TVelquarineClientReinfLancamentoPrevidenciario> FLancamentoPrevidenciario;
    vq::Child<TVelquarineClientReinfResumoLancamentos> FResumoLancamentos;
    vq::Child<TVelquarineClientReinfTransmissao> FTransmissao;
    vq::Child<TVelquarineClientReinfTransmissaoEvento> FTransmissaoEvento;
    vq::Child<TVelquarineClientReinfTransmissaoR1000> FTransmissaoR1000;
};

// Report (cloudclient/clients/report.h)

class TVelquarineClientReport {
public:
    // Holds the two report leaves; like every group, it builds neither until asked.
    explicit TVelquarineClientReport(TVelquarineClient& parent) : FParent(parent) {}
    ~TVelquarineClientReport();
    TVelquarineClientReport(const TVelquarineClientReport&) = delete;
    TVelquarineClientReport& operator=(const TVelquarineClientReport&) = delete;

    // The report leaves keep their paths and flag between calls but clear them after each request,
    // so set them right before generating, e.g. NFe().PathXml(x).PathReport(y).GerarReportNFe();
    // each setter returns the leaf for chaining.
    TVelquarineClientReportNFe& NFe() { return FNFe.Get(FParent); }
    // The NFCe report leaf is a separate object, so paths set on NFe() never reach it.
    TVelquarineClientReportNFCe& NFCe() { return FNFCe.Get(FParent); }

private:
    TVelquarineClient& FParent;
    vq::Child<TVelquarineClientReportNFe> FNFe;
    vq::Child<TVelquarineClientReportNFCe> FNFCe;
};

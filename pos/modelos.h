#pragma once
// The plain models of the point-of-sale integration: the three-source period comparison (the
// "Relatório 65" parameters and rows, what each source yielded, the summary with its closing
// rule and the divergent keys with their advice) and the rows the sales repository reads and
// writes. None of them touches a database.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/types.h"
#include "platform/datetime.h"
#include "platform/property.h"

// The three sources of the comparison, in their fixed order.
enum TZarpelKovaFonteComparativo : uint8_t {
    fcLantero,      // the local NFC-e issuing database (authorised notes)
    fcRelatorio65,  // the "Relatório 65" report of the point-of-sale database
    fcQor,          // the cloud fiscal service's note list
};

// A key's presence in one source.
enum TZarpelKovaPresencaFonte : uint8_t {
    pfAusente,       // consulted, does not hold the key
    pfPresente,      // consulted, holds the key
    pfDesconhecida,  // not consulted: its query failed
};

// The parameters of one report run. The eight filters from FiltrarECF to FiltrarSAT keep a
// sale row that matches any filter that is on (every row when none is); cancelled notes and
// accounts come whatever the filters; FiltrarNFe and FiltrarInutilizadas add rows of their own.
class TZarpelModeloKovaRelatorio65Params {
    // comma-separated store numbers; empty: every store
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, std::string, ListaLojas, {})
    // only the dates count
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, plat::TDateTime, DataInicial, 0)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, plat::TDateTime, DataFinal, 0)
    // passed through to the procedure
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, ExibirLoja, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, ExibirDataCaixa, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, ExibirPeriodo, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, ExibirNumeroCaixa, false)
    // a fiscal-printer counter, neither SAT nor NFC-e
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarECF, false)
    // orders that are not NF-e
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarPED, false)
    // a manual invoice order number
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarCNFM, false)
    // an access key that is not NFC-e; also adds the fiscal headers without payment
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarNFe, false)
    // a protocol that is not NFC-e
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarNFeSemProtocolo, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarNFCe, false)
    // signed credit
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarAssinadas, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarSAT, false)
    // 0 cash-register date, 1 operation date, 2 movement date
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, int32_t, UsarDataOperacao, 0)
    // adds the voided number ranges
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Params, bool, FiltrarInutilizadas, false)
};

// One row of the report.
class TZarpelModeloKovaRelatorio65Linha {
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, int32_t, Loja, 0)
    // the date that selected the row
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, plat::TDateTime, DataCaixaOperacao, 0)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, int32_t, Periodo, 0)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, int32_t, NumeroCaixa, 0)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, int32_t, NumeroCupom, 0)
    // fiscal counter; for an NFC-e the note number
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, double, Coo, 0)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, SerieNotaFiscal, {})
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, double, ValorTotal, 0)
    // trimmed
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, Chave, {})
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, Protocolo, {})
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, StatusNFCe, {})
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, MotivoRejeicaoNFCe, {})
    // on voided rows the first and last number of the range joined by a hyphen
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, NumNFCe, {})
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, bool, NFCe, false)
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, bool, SAT, false)
    // the point-of-sale sale identifier
    ZQ_PROPERTY(TZarpelModeloKovaRelatorio65Linha, std::string, ChaveVenda, {})
};
using TZarpelModeloKovaRelatorio65Lista = std::vector<TZarpelModeloKovaRelatorio65Linha>;

// What one source yielded.
class TZarpelModeloKovaTotalFonte {
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, TZarpelKovaFonteComparativo, Fonte, fcLantero)
    // distinct access keys counted
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, int32_t, Quantidade, 0)
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, double, Total, 0)
    // the source answered
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, bool, Consultada, false)
    // the failure message when it did not
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, std::string, Erro, {})
    ZQ_PROPERTY(TZarpelModeloKovaTotalFonte, std::string, Observacao, {})

public:
    // "NFC-e Lantero (banco local)", "Relatorio 65 (Kova)", any other value "QOR (nuvem)".
    std::string Nome() const;
};

// The summary of one comparison: the three sources' totals, owned by the summary.
class TZarpelModeloKovaComparativoR65 {
public:
    TZarpelModeloKovaComparativoR65();

    TZarpelModeloKovaTotalFonte& Lantero() { return fontes_[0]; }
    TZarpelModeloKovaTotalFonte& Relatorio65() { return fontes_[1]; }
    TZarpelModeloKovaTotalFonte& Qor() { return fontes_[2]; }
    const TZarpelModeloKovaTotalFonte& Lantero() const { return fontes_[0]; }
    const TZarpelModeloKovaTotalFonte& Relatorio65() const { return fontes_[1]; }
    const TZarpelModeloKovaTotalFonte& Qor() const { return fontes_[2]; }
    // 0 Lantero, 1 Relatorio65, any other value Qor.
    TZarpelModeloKovaTotalFonte& Fonte(int fonte);
    const TZarpelModeloKovaTotalFonte& Fonte(int fonte) const;

    // Rows the report returned, before any filtering.
    int32_t QuantidadeLinhasR65() const { return quantidadeLinhasR65_; }
    TZarpelModeloKovaComparativoR65& QuantidadeLinhasR65(int32_t value) {
        quantidadeLinhasR65_ = value;
        return *this;
    }

    // Against the local base, the reference.
    int32_t DiferencaQuantidade(int fonte) const;
    double DiferencaValor(int fonte) const;
    // The source's total differs from the local one by less than 0.01 and its count equals the
    // local one (whether it answered aside).
    bool BateComLantero(int fonte) const;
    // Every source answered and agrees with the local base.
    bool Fechado() const;

private:
    std::array<TZarpelModeloKovaTotalFonte, 3> fontes_;
    int32_t quantidadeLinhasR65_ = 0;
};

// An access key missing from at least one consulted source.
class TZarpelModeloKovaDivergenciaR65 {
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, std::string, ChaveEletronica, {})
    // as the first source that held the key gave them
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, double, NumeroNota, 0)
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, std::string, Serie, {})
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, plat::TDateTime, DataEmissao, 0)
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, double, ValorTotal, 0)
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, TZarpelKovaPresencaFonte, NoLantero, pfAusente)
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, TZarpelKovaPresencaFonte, NoRelatorio65, pfAusente)
    ZQ_PROPERTY(TZarpelModeloKovaDivergenciaR65, TZarpelKovaPresencaFonte, NoQor, pfAusente)

public:
    // The advice for the presences (an unknown presence matches neither present nor absent).
    std::string Diagnostico() const;
};
using TZarpelModeloKovaDivergenciaR65Lista = std::vector<TZarpelModeloKovaDivergenciaR65>;

// ---- rows of the sales repository ----

// One row of the control table ImportacaoVenda.
struct TZarpelModeloKovaImportacaoVenda {
    std::string ChaveSefaz;
    int32_t NumeroNota = 0;
    std::string NumeroSerie;
    bool NFCe = false;
    plat::TDateTime DataNota = 0;
    std::string ChaveVenda;
    int32_t NumeroCaixa = 0;
    TZarpelKovaStatusImportacao Caixa = csiPendente;
    TZarpelKovaStatusImportacao Produto = csiPendente;
    TZarpelKovaStatusImportacao CapaVenda = csiPendente;
    TZarpelKovaStatusImportacao EcfLog = csiPendente;
    TZarpelKovaStatusImportacao EcfItemLog = csiPendente;
    TZarpelKovaStatusImportacao Descontos = csiPendente;
    TZarpelKovaStatusImportacao Comissoes = csiPendente;
    TZarpelKovaStatusImportacao StatusImportacaoVenda = csiPendente;
    std::string NomeMaquinaProcessamento;
    int32_t NumeroLoja = 0;
};

// The identifiers the rows of one point-of-sale sale share.
struct TZarpelModeloKovaIdChaves {
    std::string GuidNfe, GuidVenda, ChaveVenda;
    int32_t NumeroFechamento = 0;
    int32_t NumeroCaixa = 0;
};

// One payment row to write.
struct TZarpelModeloKovaInputCaixa {
    plat::TDateTime DataOperacao = 0;
    std::string DescricaoPagamento;  // the point-of-sale payment name
    double ValorPagamento = 0;
    std::string NumeroCupom;         // text holding a number
    int32_t Periodo = 0;
    int64_t NumeroNota = 0;
    int32_t NumeroLoja = 0, NumeroCaixa = 0, NumeroFechamento = 0;
    std::string GuidNfe, GuidVenda, ChaveVenda;
    std::string ChaveSefaz, SerieNota;  // not written
};

// The fiscal header to write.
struct TZarpelModeloKovaInputEcfLog {
    plat::TDateTime DataOperacao = 0;
    double SubTotalDocumento = 0, DescontoSubTotal = 0, TotalDocumento = 0;
    double ValorDinheiro = 0, ValorCheque = 0, ValorCartao = 0;
    std::string ChaveSefaz, ProtocoloSefaz, NumeroCupom;
    int32_t Periodo = 0;
    int64_t NumeroNota = 0;
    int32_t NumeroLoja = 0;
    std::string SerieNota;
    int32_t NumeroCaixa = 0, NumeroFechamento = 0;
    std::string GuidNfe, GuidVenda, ChaveVenda;
};

// One sale header read back.
struct TZarpelModeloKovaVendaBase {
    int32_t ModoSistema = 0;
    int64_t Coo = 0;
    std::string ChaveVenda;
    int64_t NumeroCupom = 0;
    int32_t NumeroCaixa = 0, NumeroLoja = 0, NumeroSerieCentral = 0, NumeroSerieLoja = 0;
    std::string ChaveSefaz;
};

// One item line: filled from a note item to be written, or from a stored line.
struct TZarpelModeloKovaEcfItemLog {
    plat::TDateTime DataMovimento = 0;
    int64_t CodigoItem = 0;
    int32_t NumeroItem = 0;
    std::string NomeItem;
    double Quantidade = 0, ValorUnitario = 0, Acrescimo = 0;
    std::string Coo;
    double ValorDesconto = 0, ValorLiquido = 0;
    plat::TDateTime DataRecebimento = 0;
    int32_t NumeroFechamento = 0;
    std::string GuidNfe, GuidVenda;
    int32_t StatusVenda = 0;
    std::string ChaveVenda;
    double Desconto = 0;
    int64_t CodigoProduto = 0;
    int32_t CodigoLoja = 0;
    std::string ObjectId;
    plat::TDateTime DataCaixaMovimento = 0, DataHoraVenda = 0;
    int32_t NumeroCupom = 0, NumeroCaixa = 0;
};

// A cash day, period, register and store whose rebuilt sales point to a closing that
// [Fechamento de Caixa] lacks.
struct TZarpelModeloKovaFechamentoDeCaixaPendente {
    plat::TDateTime DataMovimento = 0;
    int32_t Periodo = 0, NumeroCaixa = 0, Loja = 0;
};

// A closing of rebuilt sales without reconciliation rows.
struct TZarpelModeloKovaConciliacaoPendente {
    plat::TDateTime DataMovimento = 0;
    int32_t NumeroCaixa = 0, Periodo = 0, NumeroFechamento = 0, Loja = 0;
};

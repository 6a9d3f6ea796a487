#pragma once
// The sales repository: the one place where the program reads and writes the sales tables of
// the point-of-sale database, for the sale rebuild and the contingency-key correction.
//
// Table and column names are the point-of-sale database's own, brackets, blanks and accents
// included; that database compares them without regard to letter case, so `[ECF Log]` and
// `[Ecf Log]` are one table. Every statement runs on the object's one query on the
// point-of-sale connection, in that connection's automatic commit unless the caller has
// started a transaction on it (the sale rebuild writes each sale in one). Errors reach the
// caller as the connection raised them; nothing is caught here.
//
// The SQL Server texts are the reference. On a SQLite point-of-sale file (demonstration and
// tests; schema in pos/esquema_sqlite.h) the operations the rebuild and the correction use run
// the same text rewritten by pos::sql::ParaSqlite or, where the two kinds cannot share a
// text, a SQLite text written beside the SQL Server one. The four closing and reconciliation
// operations, which no service calls, speak SQL Server only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "platform/datetime.h"
#include "platform/db/db.h"
#include "pos/dao_kova_base.h"
#include "pos/modelos.h"
#include "pos/sql_dialeto.h"

using TZarpelDataSet = std::unique_ptr<plat::db::DataSet>;

class IZarpelDAOKovaVendaRepository {
public:
    virtual ~IZarpelDAOKovaVendaRepository() = default;

    // ---- control table and lookups ----
    // Creates the control table ImportacaoVenda when the database lacks it.
    virtual void CriarTabelaImportacao() = 0;
    // The store number of [Configurações Geral]; 0 without a row.
    virtual int32_t NumeroLoja() = 0;
    // Replaces the contingency key by the authorised one in the sale headers and, when a
    // header carried it, in the fiscal headers; the number of sale headers that carried it.
    virtual int32_t CorrigirChaveContingencia(std::string_view chaveContingencia, std::string_view chaveAutorizada,
                                              std::string_view protocolo) = 0;
    // A sale header with the key, or with the number, store and three-digit series.
    virtual bool ExisteVenda(std::string_view chaveSefaz, std::string_view serie, int64_t numeroNota,
                             int32_t numeroLoja) = 0;
    // The key is in a cash register still open ([Ecf Log Local]).
    virtual bool ExisteEmCaixaAberto(std::string_view chaveSefaz) = 0;
    // Every control row, of every run and status, in the server's order.
    virtual std::vector<TZarpelModeloKovaImportacaoVenda> ListarImportacoes() = 0;
    virtual bool ExisteImportacao(std::string_view chaveSefaz) = 0;
    // A control row at status 0 (the statuses of the object are not read).
    virtual void InserirImportacao(const TZarpelModeloKovaImportacaoVenda& importacao) = 0;
    // Control rows at status 2 among the keys; 0 without a query for no key.
    virtual int32_t QuantidadeImportadas(std::span<const std::string> chaves) = 0;
    virtual void AtualizarCaixaImportacoes(int32_t numeroCaixa, std::string_view numeroSerie, int32_t numeroLoja) = 0;
    // Gives control rows the cash register that issued their series and number in the last
    // six months.
    virtual void InferirCaixaImportacoes() = 0;
    // The identifiers most of the four sales tables agree on for the coupon; none without a row.
    virtual std::optional<TZarpelModeloKovaIdChaves> BuscarIdChaves(std::string_view serie, int32_t numeroCaixa,
                                                                     int32_t coo, int32_t numeroCupom) = 0;
    // The sale identifier of a matching sale header; empty when none.
    virtual std::string BuscarChaveVenda(std::string_view serie, int32_t numeroCaixa, int64_t coo,
                                         int32_t numeroCupom) = 0;
    // `tabela` goes into the text as given: only the program's own table names may be passed.
    virtual bool ExisteChaveVenda(std::string_view tabela, std::string_view chaveVenda) = 0;
    virtual bool ExistePagamento(std::string_view chaveVenda, std::string_view tipoPagamento, double valor) = 0;
    // The latest closing of the register and store whose interval holds the moment; 0 when none.
    virtual int32_t BuscarContadorFechamento(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento) = 0;
    // A closing number of the register and store on that day; 0 when none.
    virtual int32_t BuscarNumeroFechamento(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento) = 0;
    // The opening period of the closing, else the most frequent period of its payments; 0.
    virtual int32_t BuscarPeriodo(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento,
                                  int32_t numeroFechamento) = 0;
    virtual bool ExistemPagamentos(std::string_view chaveVenda) = 0;

    // ---- sale header and payments ----
    virtual void InserirCaixa(const TZarpelModeloKovaInputCaixa& entrada) = 0;
    virtual void InserirEcfLog(const TZarpelModeloKovaInputEcfLog& entrada) = 0;
    virtual void InserirDesconto(std::string_view chaveVenda, std::string_view numeroCupom, int32_t numeroCaixa,
                                 int32_t numeroLoja, int32_t numeroFechamento, int32_t periodo,
                                 plat::TDateTime dataOperacao, double valorDesconto, std::string_view guidVenda) = 0;
    // Takes the change off the sale's largest payment row.
    virtual void DescontarTroco(std::string_view chaveVenda, double valorTroco) = 0;
    // The sale header of every sale of the day, register and store that has payment rows and
    // a fiscal header but no sale header.
    virtual void CriarCapaVendaFaltante(plat::TDateTime dataNota, int32_t numeroCaixa, int32_t numeroLoja) = 0;
    // The imported sale headers of the register, store and day (those of the keys given, or
    // every one for no key).
    virtual std::vector<TZarpelModeloKovaVendaBase> ListarVendas(int32_t numeroCaixa, int32_t numeroLoja,
                                                                 std::span<const std::string> chavesVenda,
                                                                 plat::TDateTime dataNota) = 0;
    virtual double ValorTotalServico(int32_t codigoLoja, std::string_view chaveVenda) = 0;
    virtual void AtualizarValorTotalIcms(int32_t codigoLoja, std::string_view chaveVenda, double valor) = 0;
    // The tax totals of a header the program made (module 9) from its product lines.
    virtual void AtualizarImpostosCapaVenda(std::string_view chaveVenda, int32_t numeroLoja) = 0;

    // ---- item lines ----
    virtual bool ExisteEcfItemLog(int32_t numeroItem, int32_t numeroLoja, double valorUnitario, int32_t numeroCaixa,
                                  double quantidade, plat::TDateTime dataMovimento, int64_t coo) = 0;
    // An earlier line of the product in the store, else of a product with the same catalogue
    // unit, tax code, rate and price; the data set may be empty.
    virtual TZarpelDataSet BuscarEcfItemLogModelo(int32_t codigoLoja, int64_t codigoProduto) = 0;
    // Nothing when the sale has no payment row.
    virtual void InserirEcfItemLog(const TZarpelModeloKovaEcfItemLog& item, const plat::db::DataSet& modelo,
                                   const TZarpelModeloKovaVendaBase& venda) = 0;
    virtual void RemoverDuplicidadeEcfLog(std::string_view chaveVenda) = 0;
    virtual void RemoverDuplicidadeEcfItemLog(std::string_view chaveVenda) = 0;
    virtual TZarpelDataSet BuscarProduto(std::string_view quantidade, int32_t codigoLoja, int64_t codigoProduto,
                                         std::string_view chaveVenda) = 0;
    virtual void AtualizarIcmsProduto(int32_t codigoLoja, std::string_view chaveVenda, int64_t codigoProduto,
                                      std::string_view quantidade, double baseCalculoIcms, double valorIcms) = 0;
    virtual void AtualizarIcmsDesonerado(int32_t codigoLoja, std::string_view chaveVenda, int64_t codigoProduto,
                                         std::string_view quantidade, double valor, std::string_view motivo) = 0;

    // ---- product and fee integrity ----
    // Makes the product lines and fee rows of the sale agree with its item lines.
    virtual void GarantirProdutos(std::string_view chaveVenda, int32_t codigoLoja) = 0;

    // ---- cash closings and reconciliations (SQL Server only; no service calls them) ----
    virtual std::vector<TZarpelModeloKovaFechamentoDeCaixaPendente> ListarFechamentosPendentes() = 0;
    virtual void RecriarFechamentoCaixa(int32_t numeroCaixa, int32_t periodo, plat::TDateTime dataMovimento,
                                        int32_t loja) = 0;
    virtual std::vector<TZarpelModeloKovaConciliacaoPendente> ListarConciliacoesPendentes() = 0;
    virtual void RecriarConciliacaoCaixa(int32_t numeroCaixa, int32_t periodo, plat::TDateTime dataMovimento,
                                         int32_t loja, int32_t numeroFechamento) = 0;

    // Status 2 (or 1 when the totals disagree) for the control rows whose sale now exists.
    virtual void AtualizarSituacaoImportacoes() = 0;
};

class TZarpelDAOKovaVendaRepository : public TZarpelDAOKovaBase<app::data::SemEntidade>,
                                      public IZarpelDAOKovaVendaRepository {
public:
    static std::shared_ptr<IZarpelDAOKovaVendaRepository> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOKovaBase::TZarpelDAOKovaBase;

    void CriarTabelaImportacao() override;
    int32_t NumeroLoja() override;
    int32_t CorrigirChaveContingencia(std::string_view chaveContingencia, std::string_view chaveAutorizada,
                                      std::string_view protocolo) override;
    bool ExisteVenda(std::string_view chaveSefaz, std::string_view serie, int64_t numeroNota,
                     int32_t numeroLoja) override;
    bool ExisteEmCaixaAberto(std::string_view chaveSefaz) override;
    std::vector<TZarpelModeloKovaImportacaoVenda> ListarImportacoes() override;
    bool ExisteImportacao(std::string_view chaveSefaz) override;
    void InserirImportacao(const TZarpelModeloKovaImportacaoVenda& importacao) override;
    int32_t QuantidadeImportadas(std::span<const std::string> chaves) override;
    void AtualizarCaixaImportacoes(int32_t numeroCaixa, std::string_view numeroSerie, int32_t numeroLoja) override;
    void InferirCaixaImportacoes() override;
    std::optional<TZarpelModeloKovaIdChaves> BuscarIdChaves(std::string_view serie, int32_t numeroCaixa, int32_t coo,
                                                             int32_t numeroCupom) override;
    std::string BuscarChaveVenda(std::string_view serie, int32_t numeroCaixa, int64_t coo,
                                 int32_t numeroCupom) override;
    bool ExisteChaveVenda(std::string_view tabela, std::string_view chaveVenda) override;
    bool ExistePagamento(std::string_view chaveVenda, std::string_view tipoPagamento, double valor) override;
    int32_t BuscarContadorFechamento(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento) override;
    int32_t BuscarNumeroFechamento(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento) override;
    int32_t BuscarPeriodo(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento,
                          int32_t numeroFechamento) override;
    bool ExistemPagamentos(std::string_view chaveVenda) override;

    void InserirCaixa(const TZarpelModeloKovaInputCaixa& entrada) override;
    void InserirEcfLog(const TZarpelModeloKovaInputEcfLog& entrada) override;
    void InserirDesconto(std::string_view chaveVenda, std::string_view numeroCupom, int32_t numeroCaixa,
                         int32_t numeroLoja, int32_t numeroFechamento, int32_t periodo, plat::TDateTime dataOperacao,
                         double valorDesconto, std::string_view guidVenda) override;
    void DescontarTroco(std::string_view chaveVenda, double valorTroco) override;
    void CriarCapaVendaFaltante(plat::TDateTime dataNota, int32_t numeroCaixa, int32_t numeroLoja) override;
    std::vector<TZarpelModeloKovaVendaBase> ListarVendas(int32_t numeroCaixa, int32_t numeroLoja,
                                                         std::span<const std::string> chavesVenda,
                                                         plat::TDateTime dataNota) override;
    double ValorTotalServico(int32_t codigoLoja, std::string_view chaveVenda) override;
    void AtualizarValorTotalIcms(int32_t codigoLoja, std::string_view chaveVenda, double valor) override;
    void AtualizarImpostosCapaVenda(std::string_view chaveVenda, int32_t numeroLoja) override;

    bool ExisteEcfItemLog(int32_t numeroItem, int32_t numeroLoja, double valorUnitario, int32_t numeroCaixa,
                          double quantidade, plat::TDateTime dataMovimento, int64_t coo) override;
    TZarpelDataSet BuscarEcfItemLogModelo(int32_t codigoLoja, int64_t codigoProduto) override;
    void InserirEcfItemLog(const TZarpelModeloKovaEcfItemLog& item, const plat::db::DataSet& modelo,
                           const TZarpelModeloKovaVendaBase& venda) override;
    void RemoverDuplicidadeEcfLog(std::string_view chaveVenda) override;
    void RemoverDuplicidadeEcfItemLog(std::string_view chaveVenda) override;
    TZarpelDataSet BuscarProduto(std::string_view quantidade, int32_t codigoLoja, int64_t codigoProduto,
                                 std::string_view chaveVenda) override;
    void AtualizarIcmsProduto(int32_t codigoLoja, std::string_view chaveVenda, int64_t codigoProduto,
                              std::string_view quantidade, double baseCalculoIcms, double valorIcms) override;
    void AtualizarIcmsDesonerado(int32_t codigoLoja, std::string_view chaveVenda, int64_t codigoProduto,
                                 std::string_view quantidade, double valor, std::string_view motivo) override;

    void GarantirProdutos(std::string_view chaveVenda, int32_t codigoLoja) override;

    std::vector<TZarpelModeloKovaFechamentoDeCaixaPendente> ListarFechamentosPendentes() override;
    void RecriarFechamentoCaixa(int32_t numeroCaixa, int32_t periodo, plat::TDateTime dataMovimento,
                                int32_t loja) override;
    std::vector<TZarpelModeloKovaConciliacaoPendente> ListarConciliacoesPendentes() override;
    void RecriarConciliacaoCaixa(int32_t numeroCaixa, int32_t periodo, plat::TDateTime dataMovimento, int32_t loja,
                                 int32_t numeroFechamento) override;

    void AtualizarSituacaoImportacoes() override;

private:
    // Adds the SQL Server text, rewritten for SQLite on a SQLite connection.
    plat::db::Query& Texto(std::initializer_list<std::string_view> linhas);
    // True when the statement on the query gives a row.
    bool AlgumaLinha();
    // The first column `coluna` of the first row as an integer; `padrao` without a row.
    int32_t Inteiro(std::string_view coluna, int32_t padrao = 0);
    // Refuses an operation that has no SQLite text.
    void SomenteSqlServer(std::string_view operacao);

    // The private steps of GarantirProdutos.
    std::vector<TZarpelModeloKovaEcfItemLog> ListarItensVenda(std::string_view chaveVenda);
    void SomarQuantidadesVenda(std::string_view chaveVenda, double& somaComComposicao, double& somaSemComposicao);
    struct ProdutoDoItem {
        std::string objectId;
        int linhas = 0;
        double quantidade = 0;
    };
    ProdutoDoItem BuscarProdutoDoItem(std::string_view chaveVenda, int64_t codigoProduto, int32_t codigoLoja);
    void InserirProdutoDoItem(std::string_view chaveVenda, std::string_view objectIdEcfItemLog,
                              std::string_view quantidade, int32_t codigoLoja);
    void AtualizarProdutoDoItem(std::string_view chaveVenda, std::string_view objectIdEcfItemLog,
                                std::string_view objectIdProduto);
    void GarantirProdutosDosItens(std::string_view chaveVenda, const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                  int32_t codigoLoja);
    void GarantirTaxas(std::string_view chaveVenda, const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                       double valorServico, int32_t codigoLoja);
    // True when the sale already has a fee row of that kind (delivery, service commission or
    // service charge), which a repeated run must not write again.
    bool ExisteComissao(std::string_view chaveVenda, bool entrega, bool acrescimo);
    void InserirComissaoEntrega(std::string_view chaveVenda, const TZarpelModeloKovaEcfItemLog& linha);
    void InserirTaxaServico(std::string_view chaveVenda, const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                            double valorServico);
    void InserirComissaoServico(std::string_view chaveVenda, const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                double valorServico);
    void InserirProdutoServico(std::string_view chaveVenda, const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                               double valorServico, int32_t codigoLoja);
    // Commission rows from an item line (delivery or service fee).
    void InserirComissaoDaLinha(std::string_view chaveVenda, const TZarpelModeloKovaEcfItemLog& linha,
                                std::span<const pos::sql::ColunaValor> colunas, bool comEcfLog);
};

// The same as TZarpelDAOKovaVendaRepository::New.
std::shared_ptr<IZarpelDAOKovaVendaRepository> NewDAOKovaVendaRepository(std::shared_ptr<IZarpelComponents> components);

namespace pos {

// Product codes of the fees in the point-of-sale data.
inline constexpr int64_t kCodigoTaxaEntrega = 997;
inline constexpr int64_t kCodigoTaxaServico = 999;

// "hh:nn:ss.zzz" of the date-time, the operation time the point-of-sale rows carry.
std::string HoraOperacao(plat::TDateTime data);
// -31 minus the register: the table number of a counter sale.
inline int32_t NumeroMesa(int32_t numeroCaixa) { return -31 - numeroCaixa; }
// The series as three digits ("1" -> "001", not a number -> "000").
std::string SerieTresDigitos(std::string_view serie);
// The keys quoted for an IN list, inner quotes doubled, joined with ",".
std::string ListaTextos(std::span<const std::string> textos, bool semQuebras);

}  // namespace pos

/*
 * Fills a point-of-sale SQLite database from the notes already stored in the local database. It
 * creates the tables and writes one store, the product catalogue and one cash closing per day,
 * then turns each selected note into the rows a sale leaves behind. NotasVendidas reads the
 * production notes, and EscreverPontoDeVenda decides from the plan which of them get a sale.
 * EscreverVenda parses each note's XML into payment, fiscal header, item, product and sale-header
 * rows. Linha builds each INSERT with named parameters, and Guid gives repeatable identifiers from
 * a seed that the caller advances for each sale.
 */
#include "tools/demo-db/demo_pos.h"

#include <string>
#include <utility>
#include <vector>

#include "core/data/nota_eletronica.h"
#include "platform/guid.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/esquema_sqlite.h"
#include "pos/nota_xml.h"
#include "pos/venda_repository.h"

namespace demo {

namespace {

// The one cash register written in every table, so sales and closings name the same register.
constexpr int kCaixa = 1;

// One row to insert: each column with its value and how it is bound.
class Linha {
public:
    // The column name is copied. Inserir wraps it in brackets, so names with spaces and accents
    // such as "Nº Caixa" work.
    Linha& T(const char* coluna, std::string valor) { return Add(coluna, Tipo::Texto, std::move(valor), 0); }
    Linha& N(const char* coluna, double valor) { return Add(coluna, Tipo::Numero, {}, valor); }
    // A date is kept in the numeric slot and bound with ParamDateTime.
    Linha& D(const char* coluna, plat::TDateTime valor) { return Add(coluna, Tipo::Data, {}, valor); }

    // For columns a and b of table t this builds "INSERT INTO [t] ([a], [b]) VALUES (:p0, :p1)".
    // It then binds each value by its position name, so no value is placed in the SQL text.
    void Inserir(plat::db::Connection& db, const char* tabela) const {
        auto q = db.NewQuery();
        std::string colunas, valores;
        for (std::size_t i = 0; i < campos_.size(); ++i) {
            colunas += (i ? ", [" : "[") + campos_[i].coluna + "]";
            valores += (i ? ", :p" : ":p") + std::to_string(i);
        }
        q->Add(plat::Format("INSERT INTO [%s] (%s)", tabela, colunas)).Add("VALUES (" + valores + ")");
        for (std::size_t i = 0; i < campos_.size(); ++i) {
            const std::string nome = "p" + std::to_string(i);
            switch (campos_[i].tipo) {
                case Tipo::Texto: q->ParamText(nome, campos_[i].texto); break;
                case Tipo::Numero: q->ParamFloat(nome, campos_[i].numero); break;
                case Tipo::Data: q->ParamDateTime(nome, campos_[i].numero); break;
            }
        }
        q->ExecSQL();
    }

private:
    enum class Tipo { Texto, Numero, Data };
    struct Campo {
        std::string coluna;
        Tipo tipo;
        std::string texto;
        double numero;
    };
    // Returns the row itself so that calls chain; columns are inserted in the order they were
    // added.
    Linha& Add(const char* coluna, Tipo tipo, std::string texto, double numero) {
        campos_.push_back({coluna, tipo, std::move(texto), numero});
        return *this;
    }
    std::vector<Campo> campos_;
};

struct Produto {
    int64_t codigo;
    const char* nome;
    double preco;
};

// The catalogue of the demonstration notes' products.
const Produto kCatalogo[] = {
    {1001, "PÃO FRANCÊS 50G", 0.75},          {1002, "CAFÉ TORRADO E MOÍDO 500G", 18.99},
    {1003, "LEITE INTEGRAL UHT 1L", 5.49},     {1004, "AÇÚCAR CRISTAL 1KG", 4.89},
    {1005, "BOLO DE CENOURA COM CHOCOLATE", 24.90}, {1006, "REFRIGERANTE GUARANÁ 2L", 8.99},
    {1007, "QUEIJO MUÇARELA FATIADO 150G", 11.49}, {1008, "SONHO DE CREME", 6.50},
};

// A GUID made from a seed, the same at every run.
std::string Guid(uint64_t seed) {
    // The mixer adds a constant, then xor-shifts and multiplies twice, so neighbouring seeds give
    // unrelated bits. A second mix, of the seed xored with a constant, fills the last two groups.
    auto mix = [](uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    const uint64_t a = mix(seed), b = mix(seed ^ 0x5A5A5A5Aull);
    // Shaped like a version-4 GUID. The third group is "4" followed by the 12 low bits of a. The
    // fourth is 0x8000 | (b >> 50); since b >> 50 has 14 bits, it lies between 8000 and BFFF. The
    // last group is b's 48 low bits.
    return plat::Format("%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                        static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                        static_cast<unsigned>(0x8000 | (b >> 50)), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
}

// One note as read from the local base. numero is kept as the double the query field gives, and
// chaveContingencia is empty when the note has none.
struct NotaLocal {
    double numero = 0;
    plat::TDateTime emissao = 0;
    bool autorizada = false;
    std::string chave, chaveContingencia, protocolo, xml64;
};

// The production notes that the point of sale has sold: the authorised ones and those still in
// contingency.
std::vector<NotaLocal> NotasVendidas(plat::db::Connection& local, const std::string& idEmpresa) {
    // Selects production notes that have stored XML, through the inner join with the content
    // table. Only notes that are authorised, or in contingency or error with a contingency key,
    // are kept, in note-number order.
    auto q = local.NewQuery();
    q->Add("select n.numeroNota, n.dataEmissao, n.situacao, n.chaveEletronica, n.chaveContingencia, n.protocolo,")
        .Add("  c.xmlContent64")
        .Add("from nfce_notaeletronica n")
        .Add("join nfce_notaeletronica_content c on c.idEmpresa = n.idEmpresa and c.chaveEletronica = n.chaveEletronica")
        .Add("where n.idEmpresa = :idEmpresa and n.ambiente = 'PRODUCAO'")
        .Add("  and (n.situacao = 'AUTORIZADA' or (n.situacao in ('CONTINGENCIA', 'ERRO') and n.chaveContingencia <> ''))")
        .Add("order by n.numeroNota")
        .ParamText("idEmpresa", idEmpresa);
    const auto ds = q->Open();
    std::vector<NotaLocal> notas;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        NotaLocal n;
        n.numero = ds->FieldByName("numeroNota").AsFloat();
        n.emissao = ds->FieldByName("dataEmissao").AsDateTime();
        n.autorizada = ds->FieldByName("situacao").AsString() == "AUTORIZADA";
        n.chave = ds->FieldByName("chaveEletronica").AsString();
        // Trimmed so that a blank-padded key counts as empty; later, an empty key means the sale
        // is filed under the note's own key.
        n.chaveContingencia = plat::Trim(ds->FieldByName("chaveContingencia").AsString());
        n.protocolo = ds->FieldByName("protocolo").AsString();
        n.xml64 = ds->FieldByName("xmlContent64").AsString();
        notas.push_back(std::move(n));
    }
    return notas;
}

// The sales period follows the hour: before 12 gives 1, 12 to 17 gives 2, and from 18 on gives 3.
// For example, 14:30 gives 2.
int Periodo(plat::TDateTime t) {
    const int hora = plat::DecodeDateTime(t).hour;
    return hora < 12 ? 1 : hora >= 18 ? 3 : 2;
}

// One sale as the point-of-sale system writes it: payments, fiscal header, item lines, product
// lines and sale header.
void EscreverVenda(plat::db::Connection& kova, const NotaLocal& local, const TZarpelKovaNotaParseada& nota,
                   const std::string& chaveSefaz, uint64_t semente) {
    // Three identifiers from consecutive seeds tie together every row of one sale. The caller
    // steps the seed by 16, so these do not repeat across the sales of one call.
    const std::string chaveVenda = Guid(semente), guidNfe = Guid(semente + 1), guidVenda = Guid(semente + 2);
    const plat::TDateTime dia = plat::DateOf(nota.DataEmissao);
    // The closing number is the day of the month, which matches the Contador of that day's closing
    // row.
    const int fechamento = plat::DecodeDateTime(dia).day;
    const int periodo = Periodo(nota.DataEmissao);
    const double numero = static_cast<double>(nota.NumeroNota);
    // A sale is in contingency when it is filed under a key other than the note's own, or when the
    // note is not authorised. It then gets a blank protocol and status 2 instead of 1.
    const bool contingencia = chaveSefaz != local.chave || !local.autorizada;
    double dinheiro = 0, cartao = 0;
    // ObjectIDs count up from semente * 100. With seeds 16 apart, one sale has 1600 values before
    // it reaches the next sale's range.
    uint64_t objeto = semente * 100;

    // Payment code "01" adds to the cash total and any other code adds to the card total; each
    // payment also gets its own Caixa row.
    for (const auto& p : nota.Pagamentos) {
        (p.CodigoPagamento == "01" ? dinheiro : cartao) += p.Valor;
        Linha()
            .D("Data Operação", nota.DataEmissao).D("Data Caixa", dia).D("Data Movimento", dia).D("Data Vencimento", dia)
            .T("Hora Operação", pos::HoraOperacao(nota.DataEmissao)).T("Tipo Pagamento", p.TipoPagamento)
            .N("Valor Total", p.Valor).N("Valor Líquido", p.Valor).N("Valor Maior", 0).N("Loja", kLojaDemo)
            .N("Nº Caixa", kCaixa).N("Nº Cupom", 0).N("COO", numero).N("Período", periodo).N("Nº Fechamento", fechamento)
            .N("Sangria", 0).N("Repique", 0).T("Setor", "BALCAO").N("Crédito Pendura", 0).N("Sinal", 0).N("SAT", 0)
            .N("NFCe", 1).N("Balcão", 1).N("Entrega", 0).N("Cartão", 0).N("Ticket", 0).N("Boleto", 0).N("CobraTaxaCliente", 0)
            .N("Número Pessoas", 1).N("Mesa", pos::NumeroMesa(kCaixa)).N("Entrega_Programada", 0).N("Vários Cartões", 0)
            .T("Operador", "OPERADOR CAIXA 1").N("CodigoOperador", 11).T("Serie Nota Fiscal", "")
            .T("Ordem Nota Fiscal", "").T("Subserie Nota Fiscal", "").N("StatusVenda", 2)
            .T("ChaveVenda", chaveVenda).T("GuidNfe", guidNfe).T("GuidVenda", guidVenda).T("ObjectID", Guid(++objeto))
            .Inserir(kova, "Caixa");
    }
    Linha()
        .T("Nº Serie ECF", "").N("CCF", numero).N("COO", numero).D("Data/Hora Emissao", nota.DataEmissao)
        .N("Subtotal Documento", nota.ValorProdutos).N("Desconto Subtotal", nota.ValorDescontoTotal)
        .N("Acrescimo Subtotal", 0).N("Total Documento", nota.ValorTotalNota).T("Cancelado", "N").T("CPF/CNPJ", "")
        .D("Data Movimento", dia).D("Data Caixa", dia).D("DataCaixaMovimento", dia).N("Nº Caixa", kCaixa)
        .N("Nº Loja", kLojaDemo).T("Simbolo Referente", "").N("Dinheiro", dinheiro).N("Cartao", cartao).N("Cheque", 0)
        .N("PED", 0).N("NF-e", 0).T("chave_nfe", chaveSefaz).N("Período", periodo).N("Num_Cupom", 0).N("NumeroCupom", 0)
        .T("Num_Serie_NF", nota.NumeroSerie).N("Nº Fechamento", fechamento).N("NFCe", 1).N("SAT", 0)
        .T("ProtocoloSefaz", contingencia ? "" : nota.Protocolo).N("StatusNFCe", contingencia ? 2 : 1)
        .T("nomeSetorVenda", "BALCÃO").N("StatusVenda", 2).T("ChaveVenda", chaveVenda).T("GuidNfe", guidNfe)
        .T("GuidVenda", guidVenda).T("ObjectID", Guid(++objeto))
        .Inserir(kova, "Ecf Log");

    for (const auto& item : nota.Itens) {
        // Net value of the line, e.g. 2 × 0.75 − 0.10 = 1.40.
        const double liquido = item.ValorUnitario * item.Quantidade - item.ValorDesconto;
        std::string nome;
        // The name comes from the catalogue and stays empty when the product code is not in it.
        for (const auto& p : kCatalogo)
            if (p.codigo == item.CodigoProduto) nome = p.nome;
        Linha()
            .T("Nº Serie ECF", "").N("Nº ECF", 0).N("COO", numero).N("CCF", numero).N("Numero Item", item.NumeroItem)
            .N("Código Item", static_cast<double>(item.CodigoProduto)).T("Nome Item", nome).N("Quantidade", item.Quantidade)
            .T("Unidade", "UN").N("Valor Unitario", item.ValorUnitario).N("Desconto", item.ValorDesconto).N("Acrescimo", 0)
            .N("Valor Liquido", liquido).N("Aliquota", 0).T("Tributo", "F").T("Cancelado", "N").N("Decimal Quantidade", 3)
            .N("Decimal Valor", 2).D("Data Movimento", dia).D("Data/Hora Venda", nota.DataEmissao).N("Nº Caixa", kCaixa)
            .N("Nº Loja", kLojaDemo).T("CFOP", "5102").T("CST", "").N("CSOSN", 102).T("CST_PIS", "07").T("CST_COFINS", "07")
            .T("PIS_TIPO_CALCULO", "PERCENTUAL").T("COFINS_TIPO_CALCULO", "PERCENTUAL").T("TIPO_ITEM", "00")
            .N("Nº Fechamento", fechamento).N("Gravar em Moviment", 1).N("MovimentaEstoque", 1).N("NFCe", 1).N("SAT", 0)
            .D("DataCaixaMovimento", dia).N("NumeroCupom", 0).N("StatusVenda", 2).T("ChaveVenda", chaveVenda)
            .T("GuidNfe", guidNfe).T("GuidVenda", guidVenda).T("ObjectID", Guid(++objeto))
            .Inserir(kova, "Ecf Item Log");
        Linha()
            .N("Código Produto", static_cast<double>(item.CodigoProduto)).T("Nome Produto", nome)
            .D("Data Operação", nota.DataEmissao).D("Data Caixa", dia).D("Data Movimento", dia).D("Data Venda", dia)
            .D("Data/Hora Venda", nota.DataEmissao).N("Quantidade", item.Quantidade).N("Preço", item.ValorUnitario)
            .N("Desconto", item.ValorDesconto).N("Acrescimo", 0).N("ValorLiquido", liquido).N("Loja", kLojaDemo)
            .N("Nº Caixa", kCaixa).N("Nº Cupom", 0).N("Período", periodo).N("Nº Fechamento", fechamento).N("Composição", 0)
            .N("COO", numero).N("NFCe", 1).N("SAT", 0).T("Unidade", "UN").T("Tributo", "F").N("Imposto", 0)
            .N("ValorICMS", 0).N("BaseCalculoICMS", 0).N("ValorPIS", 0).N("ValorCOFINS", 0).N("BaseCalculoPIS", 0)
            .N("BaseCalculoCOFINS", 0).T("CPF ou CNPJ Consumidor", "").T("Nº NFD", "").N("StatusVenda", 2)
            .T("ChaveVenda", chaveVenda).T("GuidNfe", guidNfe).T("GuidVenda", guidVenda).T("ObjectID", Guid(++objeto))
            .Inserir(kova, "Produto");
    }
    // The sale header is written last, after its payments, fiscal header and lines.
    Linha()
        .T("ChaveVenda", chaveVenda).N("CodigoLoja", kLojaDemo).T("ChaveSefaz", chaveSefaz)
        .N("StatusNotaNFCe", contingencia ? 2 : 1).T("ProtocoloAutorizacaoSefaz", contingencia ? "" : nota.Protocolo)
        .N("ValorSubTotal", nota.ValorProdutos).N("ValorTotalDescontoFiscal", nota.ValorDescontoTotal)
        .N("ValorTotalServico", 0).N("ValorTotalTaxaEntrega", 0).N("ValorTotal", nota.ValorTotalNota).N("ValorTroco", 0)
        .N("NumeroCaixa", kCaixa).N("NumeroCaixaEmissaoCupom", kCaixa).D("DataCaixa", dia).D("DataMovimento", dia)
        .N("NumeroCupom", 0).N("NumeroNota", numero).T("SerieNota", nota.NumeroSerie).N("ModeloFiscal", 2)
        .N("ModuloVenda", 1).N("TelaVenda", 4).N("StatusVenda", 2).D("DataRecebimento", nota.DataEmissao)
        .N("NumeroFechamento", fechamento).D("DataCriacao", nota.DataEmissao).T("ObjectID", Guid(++objeto))
        .Inserir(kova, "CapaVenda");
}

}  // namespace

// Tables are created first, followed by the fixed store rows, the closings, the sales and the two
// cancellation rows. Each sale's seed comes from a running counter, so the same local notes and
// plan always give the same identifiers.
PontoDeVenda EscreverPontoDeVenda(plat::db::Connection& local, plat::db::Connection& kova, int year, int month,
                                  const PlanoPontoDeVenda& plano) {
    pos::CriarTabelasKovaSqlite(kova);
    PontoDeVenda resumo;
    // The store number kLojaDemo is repeated in every row written below.
    Linha().N("Nº Loja", kLojaDemo).Inserir(kova, "Configurações Geral");
    Linha().N("Código Loja", kLojaDemo).Inserir(kova, "Lojas");
    for (const auto& p : kCatalogo)
        Linha()
            .N("Código Produto", static_cast<double>(p.codigo)).N("Loja", kLojaDemo).T("Nome Produto", p.nome)
            .T("Unidade", "UN").T("Tributo", "F").N("Imposto", 0).N("Preço Venda", p.preco).N("Preço Compra", 0)
            .N("PIS", 0).T("PIS_Tipo_Calculo", "PERCENTUAL").N("PIS_valor", 0).T("CST_PIS", "07").N("COFINS", 0)
            .T("COFINS_TIPO_CALCULO", "PERCENTUAL").N("COFINS_valor", 0).T("CST_COFINS", "07")
            .N("Baixar Estoque Venda", 1).N("Cobrar Serviço", 0).N("Grupo", 1).N("SubGrupo", 1).N("Produto Composto", 0)
            .N("Pesável", 0)
            .Inserir(kova, "Estoque");

    // the cash closings and sales of the first half of the month, or of all of it
    const plat::TDateTime primeiro = plat::EncodeDate(year, month, 1);
    // A consistent plan covers the whole month, otherwise only days 1 to 15. meio is the first day
    // past that range: the first of the next month in the consistent case, the 16th otherwise.
    const int dias = plano.consistente ? plat::DaysInMonth(year, month) : 15;
    const plat::TDateTime meio = plat::IncDay(primeiro, dias);
    // One closing per day, numbered d + 1, open from midnight to the end of that day.
    for (int d = 0; d < dias; ++d) {
        const plat::TDateTime dia = plat::IncDay(primeiro, d);
        Linha()
            .N("Nº Caixa", kCaixa).N("Loja", kLojaDemo).N("Contador", d + 1).N("Período Abertura", 1)
            .D("Data/Hora Abertura", dia).D("Data/Hora Fechamento", plat::EndOfTheDay(dia)).D("Data Movimento", dia)
            .T("Operador Abertura", "OPERADOR CAIXA 1").T("Operador Fechamento", "OPERADOR CAIXA 1")
            .N("CodigoOperadorAbertura", 11).N("CodigoOperadorFechamento", 11).N("Finalizado", 1)
            .Inserir(kova, "Fechamento de Caixa");
    }

    const std::string idEmpresa = plat::NormalizeCompanyId(plano.idEmpresa);  // as the local file keeps it
    // Each sale advances the seed by 16 before using it, so the first sale uses 0x7010.
    uint64_t semente = 0x7000;
    auto vender = [&](const NotaLocal& n, const TZarpelKovaNotaParseada& nota, const std::string& chaveSefaz) {
        EscreverVenda(kova, n, nota, chaveSefaz, semente += 16);
        ++resumo.vendas;
        // emplace keeps the first note number if the same key is sold twice.
        resumo.chaves.emplace(chaveSefaz, nota.NumeroNota);
    };
    for (const NotaLocal& n : NotasVendidas(local, idEmpresa)) {
        // Notes issued from meio on get no sale; only the authorised ones are reported in
        // semVenda.
        if (n.emissao >= meio) {
            if (n.autorizada) resumo.semVenda[n.chave] = "emitida na segunda quinzena: sem venda no Kova (passo 5)";
            continue;
        }
        if (!n.autorizada && plano.consistente) continue;  // a pending note not sold yet
        // In the inconsistent plan, authorised notes whose number ends in 5 (5, 15, 25, …) are
        // left without a sale.
        if (n.autorizada && !plano.consistente && static_cast<int64_t>(n.numero) % 10 == 5) {
            resumo.semVenda[n.chave] = "venda deixada para a reconstrução (passo 5)";
            continue;
        }
        // The sale uses the contingency key whenever the note has one, so a note later authorised
        // under another key keeps its sale under the old key.
        vender(n, *pos::ParsearNota(app::data::DecodificarXmlContent(n.xml64)),
               n.chaveContingencia.empty() ? n.chave : n.chaveContingencia);
        // Counted as contingency whenever a contingency key exists, even if the note is now
        // authorised.
        if (!n.chaveContingencia.empty()) ++resumo.vendasContingencia;
    }
    if (!plano.consistente) {
        // These notes are absent from the local base. The key comes from the parsed XML and the
        // note is marked authorised, so EscreverVenda treats it as a normal authorised sale.
        for (const VendaAvulsa& avulsa : plano.avulsas) {
            const auto nota = pos::ParsearNota(avulsa.xml);
            NotaLocal n;
            n.autorizada = true;
            n.chave = nota->ChaveEletronica;
            vender(n, *nota, n.chave);
        }
    }

    // an account the operator cancelled, and a note cancelled in contingency
    Linha()
        .N("Loja", kLojaDemo).D("Data Caixa", plat::IncDay(primeiro, 2)).N("Período", 2).N("Nº Caixa", kCaixa)
        .N("Nº Cupom", 0).T("Motivo", "DESISTENCIA DO CLIENTE").T("ChaveVenda", Guid(0x6001)).N("Código Cliente", 0)
        .D("DATA/HORA CANCELAMENTO", plat::IncSecond(plat::IncDay(primeiro, 2), 15 * 3600)).N("Nº Fechamento", 3)
        .Inserir(kova, "Contas Canceladas");
    // Both cancellation rows are written whatever the plan. The cancelled account above falls on
    // the third day at 15:00, period 2 and closing 3, matching that day's closing; this note, on
    // the fifth day, has an empty ChaveSefaz.
    Linha()
        .T("NumeroRecibo", "135000000000001").N("NumeroNota", 999001).D("DataRecibo", plat::IncDay(primeiro, 4))
        .T("ChaveSefaz", "").N("CodigoLoja", kLojaDemo).T("Motivo", "CANCELADA - PRIMEIRA NOTA EM CONTINGÊNCIA")
        .N("Valor", 12.5).N("NumeroCaixa", kCaixa).T("SerieNota", "1")
        .Inserir(kova, "NotasCanceladasContingencia");
    return resumo;
}

}  // namespace demo

#pragma once
// The values of an authorised NFC-e that the point-of-sale rows of a rebuilt sale carry, read
// from the note's XML by element names (not through the NF-e document model): key, series,
// number, issue time, totals, change, protocol, the coupon number written in the additional
// information, the items with their ICMS and the payments with their point-of-sale names.
// The XML goes through the document layer, which parses without network, DTD or entities.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/xml/xml_document.h"
#include "platform/datetime.h"

struct TZarpelKovaNotaItem {
    int32_t NumeroItem = 0;       // det/@nItem, 0 when not a number
    int64_t CodigoProduto = 0;    // prod/cProd, 0 when not a number
    double Quantidade = 0;        // prod/qCom
    std::string QuantidadeTexto;  // prod/qCom as written
    double ValorUnitario = 0;     // prod/vUnCom
    double ValorDesconto = 0;     // prod/vDesc
    // of the first ICMS group that exists and carries a vICMS other than 0
    double BaseCalculoIcms = 0;
    double ValorIcms = 0;
    double ValorIcmsDesonerado = 0;
    std::string MotivoIcmsDesonerado;
};

struct TZarpelKovaNotaPagamento {
    std::string CodigoPagamento;  // detPag/tPag as written
    std::string TipoPagamento;    // the point-of-sale name of that code
    double Valor = 0;             // detPag/vPag
};

struct TZarpelKovaNotaParseada {
    std::string ChaveEletronica;  // infNFe/@Id without its "NFe"
    std::string NumeroSerie;      // ide/serie as written
    int64_t NumeroNota = 0;       // ide/nNF
    // ide/dhEmi: the wall time at the note's own offset (the store's time of the sale)
    plat::TDateTime DataEmissao = 0;
    std::string NumeroCupom;      // digits after "Pedido" in infCpl, else "0"
    double ValorProdutos = 0;     // ICMSTot/vProd
    double ValorTotalNota = 0;    // ICMSTot/vNF
    double ValorDescontoTotal = 0;  // ICMSTot/vDesc
    double ValorTotalIcms = 0;    // ICMSTot/vICMS
    double ValorTroco = 0;        // pag/vTroco
    std::string Protocolo;        // protNFe/nProt
    std::vector<TZarpelKovaNotaItem> Itens;
    std::vector<TZarpelKovaNotaPagamento> Pagamentos;
};

namespace pos {

// The note's values, its document read as every entry reads one (nfe::xml::TextoUtf8DoDocumento).
// Raises when the text is not one well-formed document, has no infNFe, or its
// ide/dhEmi is missing or not an ISO 8601 date-time; any other missing element gives an
// empty text or 0.
std::unique_ptr<TZarpelKovaNotaParseada> ParsearNota(std::string_view xml);

// The file's bytes as the one XML file reader has them (nfe::xml::BytesDoArquivoXmlSeHouver):
// empty when the trimmed path is empty or names nothing; a folder, a FIFO, a device or a file
// over the size limit raises, naming the file and what it is.
std::string LerArquivoXml(std::string_view path);

// The point-of-sale payment name of a payment code ("01" "DINHEIRO" ... any other "Outros").
std::string DescricaoPagamento(std::string_view codigo);

// The issue date-time of an ISO 8601 text, as the wall time it states (its offset, when it
// has one, is not applied); false for a text that is no date-time.
bool LerDataHoraEmissao(std::string_view texto, plat::TDateTime& out);

// The coupon number of the additional information: the digits that follow the first "Pedido"
// (letter case counts), skipping what comes before the first digit; "0" without them.
std::string NumeroCupomDoPedido(std::string_view infCpl);

// Element searches by name, without regard to letter case.
// The node itself when it has the name, else the first match among its children, depth first.
TIbiraXmlNode* BuscarNo(TIbiraXmlNode* no, std::string_view nome);
// Every match, the node itself first, then below it (also below a match), in document order.
void ListarNos(TIbiraXmlNode* no, std::string_view nome, TIbiraXmlNodeArray& lista);
// The text of BuscarNo(no, nome); empty when there is none.
std::string TextoNo(TIbiraXmlNode* no, std::string_view nome);
// TextoNo as a number ('.' as decimal separator); 0 when it is none.
double ValorNo(TIbiraXmlNode* no, std::string_view nome);
// The ICMS of an item (det) from the first group of the layout that carries a vICMS.
void LerImpostosItem(TIbiraXmlNode* det, TZarpelKovaNotaItem& item);

// The ICMS groups of the layout, in the order they are tried.
const std::vector<std::string_view>& GruposIcms();

}  // namespace pos

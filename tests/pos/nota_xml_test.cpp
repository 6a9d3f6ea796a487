// The NFC-e values a rebuilt sale needs, read from the note's XML by element names.
#include <gtest/gtest.h>

#include "fakes/arquivos_que_nao_se_leem.h"
#include "fakes/error_message.h"
#include "nfe/model/layout.h"
#include "platform/files.h"
#include "platform/tz_guard.h"
#include "pos/nota_xml.h"

namespace {

// An item with the given ICMS group (its children written as given).
std::string Det(int n, const std::string& cProd, const std::string& qCom, const std::string& icms) {
    return "<det nItem=\"" + std::to_string(n) + "\"><prod><cProd>" + cProd + "</cProd><xProd>X</xProd><qCom>" + qCom +
           "</qCom><vUnCom>10.50</vUnCom><vProd>26.25</vProd></prod><imposto><ICMS>" + icms +
           "</ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS></imposto></det>";
}

std::string Nota(const std::string& dets, const std::string& pag, const std::string& infCpl,
                 const std::string& dhEmi = "2024-05-10T14:03:07-03:00") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe>"
           "<infNFe Id=\"NFe35240518456392000163650010000012341000012345\" versao=\"4.00\">"
           "<ide><cUF>35</cUF><serie>1</serie><nNF>1234</nNF><dhEmi>" +
           dhEmi + "</dhEmi></ide>" + dets +
           "<total><ICMSTot><vBC>20.00</vBC><vICMS>3.60</vICMS><vProd>52.50</vProd><vDesc>1.50</vDesc>"
           "<vNF>51.00</vNF></ICMSTot></total>" +
           pag + "<infAdic><infCpl>" + infCpl + "</infCpl></infAdic></infNFe></NFe>"
           "<protNFe versao=\"4.00\"><infProt><chNFe>35240518456392000163650010000012341000012345</chNFe>"
           "<nProt>135240000012345</nProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
}

const std::string kPag =
    "<pag><detPag><tPag>01</tPag><vPag>40.00</vPag></detPag><detPag><tPag>99</tPag><vPag>16.00</vPag></detPag>"
    "<vTroco>5.00</vTroco></pag>";

}  // namespace

TEST(NotaXml, Valores) {
    const auto nota = pos::ParsearNota(Nota(
        Det(1, "1001", "2.5000",
            "<ICMS00><orig>0</orig><CST>00</CST><vBC>20.00</vBC><pICMS>18.00</pICMS><vICMS>3.60</vICMS></ICMS00>") +
            Det(2, "ABC", "1.0000", "<ICMS40><orig>0</orig><CST>40</CST></ICMS40>"),
        kPag, "Obrigado. Pedido: 1234 - entregar 15 unidades"));
    EXPECT_EQ(nota->ChaveEletronica, "35240518456392000163650010000012341000012345");
    EXPECT_EQ(nota->NumeroSerie, "1");
    EXPECT_EQ(nota->NumeroNota, 1234);
    EXPECT_EQ(nota->NumeroCupom, "1234");
    EXPECT_DOUBLE_EQ(nota->ValorProdutos, 52.5);
    EXPECT_DOUBLE_EQ(nota->ValorTotalNota, 51.0);
    EXPECT_DOUBLE_EQ(nota->ValorDescontoTotal, 1.5);
    EXPECT_DOUBLE_EQ(nota->ValorTotalIcms, 3.6);
    EXPECT_DOUBLE_EQ(nota->ValorTroco, 5.0);
    EXPECT_EQ(nota->Protocolo, "135240000012345");

    ASSERT_EQ(nota->Itens.size(), 2u);
    const auto& a = nota->Itens[0];
    EXPECT_EQ(a.NumeroItem, 1);
    EXPECT_EQ(a.CodigoProduto, 1001);
    EXPECT_DOUBLE_EQ(a.Quantidade, 2.5);
    EXPECT_EQ(a.QuantidadeTexto, "2.5000");
    EXPECT_DOUBLE_EQ(a.ValorUnitario, 10.5);
    EXPECT_DOUBLE_EQ(a.ValorIcms, 3.6);
    EXPECT_DOUBLE_EQ(a.BaseCalculoIcms, 20.0);
    const auto& b = nota->Itens[1];
    EXPECT_EQ(b.CodigoProduto, 0);  // not a number
    EXPECT_DOUBLE_EQ(b.ValorIcms, 0);  // not the item before it
    EXPECT_DOUBLE_EQ(b.BaseCalculoIcms, 0);

    ASSERT_EQ(nota->Pagamentos.size(), 2u);
    EXPECT_EQ(nota->Pagamentos[0].TipoPagamento, "DINHEIRO");
    EXPECT_DOUBLE_EQ(nota->Pagamentos[0].Valor, 40.0);
    EXPECT_EQ(nota->Pagamentos[1].CodigoPagamento, "99");
    EXPECT_EQ(nota->Pagamentos[1].TipoPagamento, "Outros");
}

TEST(NotaXml, NumeroDoCupom) {
    EXPECT_EQ(pos::NumeroCupomDoPedido("Venda balcao Pedido: 1234 mesa 7"), "1234");
    EXPECT_EQ(pos::NumeroCupomDoPedido("Venda RP 100017 - Caixa 01"), "0");
    EXPECT_EQ(pos::NumeroCupomDoPedido("pedido 88"), "0");
    EXPECT_EQ(pos::NumeroCupomDoPedido("Pedido sem numero"), "0");
}

TEST(NotaXml, NomesDosPagamentos) {
    const std::pair<const char*, const char*> casos[] = {
        {"01", "DINHEIRO"}, {"02", "CHEQUE"}, {"03", "CREDITO GENERICO"}, {"04", "DEBITO GENERICO"},
        {"05", "Credito Loja"}, {"10", "Vale Alimentacao"}, {"11", "Vale Refeicao"}, {"12", "Vale Presente"},
        {"13", "Vale Combustivel"}, {"15", "Boleto"}, {"17", "PIX"}, {"18", "CarteiraDigital"}, {"1", "Outros"},
        {"99", "Outros"},
    };
    for (const auto& [codigo, nome] : casos) EXPECT_EQ(pos::DescricaoPagamento(codigo), nome) << codigo;
}

// Every group of the layout that carries vICMS is read, under the layout's own names.
TEST(NotaXml, GruposDeIcmsDoLeiaute) {
    const std::pair<const char*, const char*> grupos[] = {
        {"ICMS10", "<vBC>10.00</vBC><vICMS>1.80</vICMS><vBCST>1</vBCST><vICMSST>0.5</vICMSST>"},
        {"ICMS51", "<vBC>10.00</vBC><vICMS>1.80</vICMS>"},
        {"ICMS70", "<vBC>10.00</vBC><vICMS>1.80</vICMS>"},
        {"ICMS90", "<vBC>10.00</vBC><vICMS>1.80</vICMS><vICMSDeson>0.40</vICMSDeson><motDesICMS>9</motDesICMS>"},
        {"ICMSPart", "<vBC>10.00</vBC><vICMS>1.80</vICMS>"},
        {"ICMSSN900", "<vBC>10.00</vBC><vICMS>1.80</vICMS>"},
    };
    for (const auto& [grupo, filhos] : grupos) {
        const std::string icms = std::string("<") + grupo + "><orig>0</orig>" + filhos + "</" + grupo + ">";
        const auto nota = pos::ParsearNota(Nota(Det(1, "1", "1", icms), kPag, ""));
        EXPECT_DOUBLE_EQ(nota->Itens[0].ValorIcms, 1.8) << grupo;
        EXPECT_DOUBLE_EQ(nota->Itens[0].BaseCalculoIcms, 10.0) << grupo;
    }
    const auto nota = pos::ParsearNota(Nota(Det(1, "1", "1", "<ICMS90><vBC>10</vBC><vICMS>1.80</vICMS><vICMSDeson>0.40</vICMSDeson>"
                                                            "<motDesICMS>9</motDesICMS></ICMS90>"),
                                            kPag, ""));
    EXPECT_DOUBLE_EQ(nota->Itens[0].ValorIcmsDesonerado, 0.4);
    EXPECT_EQ(nota->Itens[0].MotivoIcmsDesonerado, "9");
}

// The groups tried are the ICMS groups of the NF-e layout, every one and in its order.
TEST(NotaXml, GruposDeIcmsSaoOsDoLeiaute) {
    std::vector<std::string_view> doLeiaute;
    for (const auto& grupo : nfe::leiaute::Grupos())
        if (grupo.nome == "ICMS")
            for (const auto& campo : grupo.campos)
                if (!campo.tag.empty()) doLeiaute.push_back(campo.tag);  // not the choice's frame
    EXPECT_EQ(doLeiaute.size(), 21u);
    EXPECT_EQ(doLeiaute, pos::GruposIcms());
}

// The issue time is the wall time the note states, whatever the machine's zone.
TEST(NotaXml, HoraDeEmissaoDaPropriaNota) {
    testing_tz::ScopedTimeZone zona("Asia/Tokyo");
    const auto nota = pos::ParsearNota(Nota("", kPag, "", "2024-05-10T23:59:07-03:00"));
    EXPECT_EQ(plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", nota->DataEmissao), "2024-05-10 23:59:07");
    plat::TDateTime t = 0;
    EXPECT_TRUE(pos::LerDataHoraEmissao("2024-05-10T08:00:00Z", t));
    EXPECT_EQ(plat::FormatDateTime("hh:nn", t), "08:00");
    EXPECT_TRUE(pos::LerDataHoraEmissao("2024-05-10T08:00:00.250", t));
    for (const char* ruim : {"", "2024-05-10", "10/05/2024 08:00", "2024-13-10T08:00:00-03:00", "2024-05-10T08:00:00-3"})
        EXPECT_FALSE(pos::LerDataHoraEmissao(ruim, t)) << ruim;
}

TEST(NotaXml, Falhas) {
    EXPECT_NE(fakes::MessageOf([] { pos::ParsearNota("<nfeProc><NFe>"); }), "no error");
    EXPECT_EQ(fakes::MessageOf([] { pos::ParsearNota("<nfeProc><NFe/></nfeProc>"); }), "XML da NFC-e sem o grupo infNFe.");
    EXPECT_EQ(fakes::MessageOf([] { pos::ParsearNota(Nota("", kPag, "", "")); }),
              "XML da NFC-e sem a data de emissão (dhEmi).");
    EXPECT_EQ(fakes::MessageOf([] { pos::ParsearNota(Nota("", kPag, "", "ontem")); }),
              "Data de emissão inválida no XML da NFC-e: ontem");
    // a note without pag has no payments and no change
    const auto nota = pos::ParsearNota(Nota("", "", ""));
    EXPECT_TRUE(nota->Pagamentos.empty());
    EXPECT_DOUBLE_EQ(nota->ValorTroco, 0);
    // a note with a document type declaration is refused: none has one
    EXPECT_EQ(fakes::MessageOf([] {
                  pos::ParsearNota("<?xml version=\"1.0\"?><!DOCTYPE n [<!ENTITY e \"99\">]><n><infNFe><ide>"
                                   "<nNF>&e;</nNF><dhEmi>2024-05-10T08:00:00-03:00</dhEmi></ide></infNFe></n>");
              }),
              "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.");
}

// The note's document is read as every entry reads one: what a program appended after it (a
// comment in Latin-1, a log line) changes nothing; a second document is no part of it.
TEST(NotaXml, ODocumentoDaNotaComoTodaEntradaOLe) {
    const std::string nota = Nota("", kPag, "Pedido: 1234");
    for (const std::string depois : {std::string("\r\n<!-- gravado \xE0s 10h -->"),
                                     std::string("\r\n2024-05-20 10:15:32 [INFO] nota gravada\r\n")}) {
        SCOPED_TRACE(depois);
        const auto lida = pos::ParsearNota(nota + depois);
        EXPECT_EQ(lida->NumeroCupom, "1234");
        EXPECT_EQ(lida->Protocolo, "135240000012345");
    }
    EXPECT_NE(fakes::MessageOf([&] { pos::ParsearNota(nota + nota); }).find("mais de um documento"),
              std::string::npos);
}

// The ERP's note files are read by the one XML file reader: a path that names nothing gives
// nothing to read; a FIFO, a device, a folder or a file over the size limit is refused at
// once, naming the file and what it is, and read no further than that.
TEST(NotaXml, ArquivoDaNota) {
    const std::string pasta = fakes::NewScratchFolder("notaerp");
    plat::WriteFileAtomic(pasta + "nota.xml", "<a>\xE7</a>");
    EXPECT_EQ(pos::LerArquivoXml(" " + pasta + "nota.xml "), "<a>\xE7</a>");  // the bytes, as they are
    EXPECT_EQ(pos::LerArquivoXml(""), "");
    EXPECT_EQ(pos::LerArquivoXml(pasta + "nenhuma.xml"), "");
    const auto casos = fakes::ArquivosQueNaoSeLeem("<a/>");
    ASSERT_EQ(casos.size(), fakes::kArquivosQueNaoSeLeem);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto antes = fakes::BytesLidosPeloProcesso();
        EXPECT_EQ(fakes::MessageOf([&] { pos::LerArquivoXml(c.caminho); }), c.recusa);
        EXPECT_LT(fakes::BytesLidosPeloProcesso() - antes, 1024u * 1024u);
    }
}

// The event answer reader over answers of the published layout: the processed event, the
// batch answer, the failures it reports with their reason, and the event model's derived
// members.
#include <gtest/gtest.h>

#include <regex>

#include "nfe/nfce_assinada.h"
#include "nfe/reader/ret_env_evento.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::evento;

// Reads a fixture from the eventos folder as raw bytes, so every test feeds the reader exactly the
// file's text.
std::string Evento(const std::string& nome) { return plat::ReadFileBytes(testing_nfe::FixturePath("eventos/" + nome)); }

// The reader parses what is in XmlRetorno, so the text must be stored there before LerXml is
// called; the return value is LerXml's, and on false the reason is in Erro().
bool Ler(TRetEventoNFe& r, const std::string& xml) {
    r.XmlRetorno = xml;
    return r.LerXml();
}

// The 44-digit access key shared by the fixtures; its first two digits, 13, are what cOrgao()
// derives for the cancellation event.
const std::string kChave = "13240604123456000177650030000098761123456784";

TEST(RetEventoNFe, AProcessedCancellation) {
    TRetEventoNFe r;
    const std::string xml = Evento("procEventoNFe_cancelamento.xml");
    ASSERT_TRUE(Ler(r, xml)) << r.Erro();
    EXPECT_EQ(r.versao, "1.00");
    // A processed event carries no batch, so the batch members cStat and xMotivo keep their
    // defaults of 0 and empty.
    EXPECT_EQ(r.cStat, 0);  // no batch in a processed event
    EXPECT_EQ(r.xMotivo, "");
    const TInfEvento& ev = r.InfEvento;
    // The expected Id joins "ID", the event code 110111, the access key and a two-digit suffix, so
    // a wrong code or key shows here.
    EXPECT_EQ(ev.id, "ID110111" + kChave + "01");
    EXPECT_EQ(ev.tpEvento, TIbiraTipoEvento::teCancelamento);
    EXPECT_EQ(ev.TipoEvento(), "110111");
    EXPECT_EQ(ev.DescEvento(), "Cancelamento");
    EXPECT_EQ(ev.cOrgao(), 13);
    EXPECT_EQ(ev.CNPJ, "04123456000177");
    EXPECT_EQ(ev.dhEvento, plat::EncodeDateTime(2024, 6, 1, 12, 30, 0, 0));
    EXPECT_EQ(ev.dhEventoFuso, "-04:00");
    EXPECT_EQ(ev.detEvento.nProt, "113240000098765");
    EXPECT_EQ(ev.detEvento.xJust, "VENDA CANCELADA A PEDIDO DO CLIENTE");
    EXPECT_TRUE(r.signature.DigestValue.empty());  // the signature stands inside evento
    ASSERT_EQ(r.retEvento.Count(), 1);
    const TRetInfEvento& ret = r.retEvento[0].RetInfEvento;
    EXPECT_EQ(ret.cStat, 135);
    EXPECT_EQ(ret.tpEvento, TIbiraTipoEvento::teCancelamento);
    EXPECT_EQ(ret.nProt, "113240000099001");
    EXPECT_EQ(ret.CNPJDest, "12345678909");  // CPFDest, in the same member
    EXPECT_EQ(ret.dhRegEvento, plat::EncodeDateTime(2024, 6, 1, 12, 30, 5, 0));
    EXPECT_EQ(ret.dhRegEventoFuso, "-04:00");
    // The prefix "ID1132" picks the answer's infEvento and not the event's own, whose Id starts
    // "ID110111"; the 12 added is the length of "</infEvento>", so the cut runs through the
    // closing tag.
    const auto ini = xml.find("<infEvento Id=\"ID1132");
    // as received, standing on its own with the namespace it inherited
    EXPECT_EQ(ret.XML, plat::ReplaceAll(xml.substr(ini, xml.find("</infEvento>", ini) + 12 - ini), "<infEvento ",
                                        "<infEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "));
    // Every code in this fixture is known to the tables, so no alert is raised.
    EXPECT_TRUE(r.Alertas().empty());
}

TEST(RetEventoNFe, ABatchAnswerWithEveryAnswerInOrder) {
    TRetEventoNFe r;
    ASSERT_TRUE(Ler(r, Evento("retEnvEvento_cce.xml"))) << r.Erro();
    EXPECT_EQ(r.idLote, 202406010000001);
    EXPECT_EQ(r.cStat, 128);
    EXPECT_EQ(r.cOrgao, 91);
    EXPECT_EQ(r.tpAmb, TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(r.xMotivo, "Lote de Evento Processado");
    // The three retEvento answers must come out in document order, which the index checks below
    // rely on.
    ASSERT_EQ(r.retEvento.Count(), 3);
    EXPECT_EQ(r.retEvento[0].RetInfEvento.CNPJDest, "99888777000166");
    EXPECT_EQ(r.retEvento[0].RetInfEvento.dhRegEventoFuso, "+00:00");
    EXPECT_EQ(r.retEvento[0].RetInfEvento.xEvento, "Carta de Correção registrada");
    // A rejection code on the second answer does not stop the reader; it still reads the answer
    // after it.
    EXPECT_EQ(r.retEvento[1].RetInfEvento.cStat, 573);
    // an event code the tables do not know: kept as read, with an alert
    const TRetInfEvento& desconhecido = r.retEvento[2].RetInfEvento;
    EXPECT_EQ(desconhecido.tpEvento, TIbiraTipoEvento::teNaoMapeado);
    // teNaoMapeado alone would lose the code, so Desconhecido() keeps the raw value as it was
    // read.
    EXPECT_EQ(desconhecido.tpEvento.Desconhecido(), "999999");
    ASSERT_EQ(r.Alertas().size(), 1u);
    // The single alert names the unknown code inside square brackets.
    EXPECT_NE(r.Alertas()[0].find("[999999]"), std::string::npos);

    TRetEventoNFe epec;
    ASSERT_TRUE(Ler(epec, Evento("retEnvEvento_epec.xml"))) << epec.Erro();
    ASSERT_EQ(epec.retEvento.Count(), 1);
    // The EPEC answer lists the pending keys in chNFePend, read in document order.
    const auto& pend = epec.retEvento[0].RetInfEvento.chNFePend;
    ASSERT_EQ(pend.Count(), 2);
    EXPECT_EQ(pend[1].ChavePend, "13240604123456000177550030000098781123456787");
    EXPECT_EQ(epec.retEvento[0].RetInfEvento.tpEvento, TIbiraTipoEvento::teEPECNFe);
}

TEST(RetEventoNFe, ACorrectionLetterAndItsConditionOfUse) {
    // the condition of use the layout fixes, as the schema spells it
    const std::string xsd = plat::ReadFileBytes(testing_nfe::SchemaPath("leiauteCCe_v1.00.xsd"));
    std::smatch m;
    // The capture takes the enumeration value that starts "A Carta de Correcao" and runs up to the
    // closing quote, so the constant is held to the schema's exact text.
    ASSERT_TRUE(std::regex_search(xsd, m, std::regex("enumeration value=\"(A Carta de Correcao[^\"]*)\"")));
    EXPECT_EQ(kCondicaoUsoCCe, m[1].str());

    TRetEventoNFe r;
    ASSERT_TRUE(Ler(r, Evento("procEventoNFe_cce.xml"))) << r.Erro();
    EXPECT_EQ(r.InfEvento.tpEvento, TIbiraTipoEvento::teCCe);
    EXPECT_EQ(r.InfEvento.CNPJ, "12345678909");
    EXPECT_EQ(r.InfEvento.tpAmb, TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(r.InfEvento.detEvento.xCorrecao, "ENDERECO DO DESTINATARIO: RUA UM, 10");
    EXPECT_EQ(r.InfEvento.detEvento.xCondUso(), kCondicaoUsoCCe);
    EXPECT_EQ(r.InfEvento.dhEventoFuso, "+00:00");

    TRetEventoNFe sem;
    // Removes the xCondUso element and writes the offset as "Z": the fixed condition must still
    // come back, and "Z" must be read as the offset "+00:00".
    const std::string semCondicao = std::regex_replace(Evento("procEventoNFe_cce.xml"), std::regex("<xCondUso>[^<]*</xCondUso>"), "");
    ASSERT_TRUE(Ler(sem, plat::ReplaceAll(semCondicao, "15:00:00+00:00", "15:00:00Z")));
    EXPECT_EQ(sem.InfEvento.detEvento.xCondUso(), kCondicaoUsoCCe);
    EXPECT_EQ(sem.InfEvento.dhEventoFuso, "+00:00");
}

// A false answer says why, so the caller can report the answer as invalid.
TEST(RetEventoNFe, FailuresAreFalseWithTheirReason) {
    const std::string cancelamento = Evento("procEventoNFe_cancelamento.xml");
    // Switches the event code to 211128 and cuts detEvento down to descEvento alone, so the
    // acceptance indicator is missing and reading fails with an empty value after the colon.
    const std::string aceite = std::regex_replace(
        plat::ReplaceAll(cancelamento, "<tpEvento>110111</tpEvento><nSeqEvento>", "<tpEvento>211128</tpEvento><nSeqEvento>"),
        std::regex("<detEvento versao=\"1.00\">.*</detEvento>"), "<detEvento versao=\"1.00\"><descEvento>Aceite</descEvento></detEvento>");
    // An empty erro means only that the read fails with some reason; the exact text is checked
    // only where erro is given.
    struct Caso {
        std::string xml, erro;
    } casos[] = {
        {"", "Retorno vazio."},
        {"isto nao e xml", ""},
        {"<procEventoNFe versao=\"1.00\"><retEvento/></procEventoNFe>", "Elemento evento não encontrado em procEventoNFe."},
        {"<NFeDFe><procEventoNFe/></NFeDFe>", "Elemento procEventoNFe não encontrado em NFeDFe."},
        {aceite, "Valor string inválido para TIndAceitacao: "},
        {plat::ReplaceAll(cancelamento, "<nProt>113240000098765</nProt>", "<nProt>1</nProt><detPag><indPag>7</indPag></detPag>"),
         "Valor string inválido para TpcnIndicadorPagamento: 7"},
    };
    for (const auto& c : casos) {
        TRetEventoNFe r;
        // The expected reason is streamed so that a failing case can be told apart from the
        // others.
        EXPECT_FALSE(Ler(r, c.xml)) << c.erro;
        EXPECT_FALSE(r.Erro().empty());
        if (!c.erro.empty()) { EXPECT_EQ(r.Erro(), c.erro); }
    }
    TRetEventoNFe parcial;  // what was read before the failure stays
    EXPECT_FALSE(Ler(parcial, aceite));
    // Event code and descEvento were read before the failing field, so they are still set after
    // the false return.
    EXPECT_EQ(parcial.InfEvento.tpEvento, TIbiraTipoEvento::teAceiteDebitoApuracaoNotaCredito);
    EXPECT_EQ(parcial.InfEvento.detEvento.descEvento, "Aceite");
}

TEST(RetEventoNFe, TaxReformListsAndTheDistributionWrapper) {
    const std::string base = Evento("procEventoNFe_cancelamento.xml");
    // Event 211120 with two gConsumo groups, one with stock control and a referenced document,
    // plus two autXML entries.
    const std::string consumo = std::regex_replace(
        plat::ReplaceAll(base, "<tpEvento>110111</tpEvento><nSeqEvento>", "<tpEvento>211120</tpEvento><nSeqEvento>"),
        std::regex("<detEvento versao=\"1.00\">.*</detEvento>"),
        "<detEvento versao=\"1.00\"><descEvento>Consumo</descEvento><dhEntrega>2024-06-02T10:00:00-05:00</dhEntrega>"
        "<gConsumo nItem=\"7\"><vIBS>1.5</vIBS><vCBS>2.25</vCBS><gControleEstoque><qConsumo>3.1234</qConsumo><uConsumo>UN</uConsumo></gControleEstoque>"
        "<DFeReferenciado><chaveAcesso>" + kChave + "</chaveAcesso><nItem>4</nItem></DFeReferenciado></gConsumo>"
        "<gConsumo nItem=\"9\"><vIBS>1</vIBS><vCBS>2</vCBS></gConsumo><autXML><CNPJ>1</CNPJ></autXML><autXML><CNPJ>2</CNPJ></autXML></detEvento>");
    TRetEventoNFe r;
    ASSERT_TRUE(Ler(r, consumo)) << r.Erro();
    const auto& lista = r.InfEvento.detEvento.gConsumo;
    ASSERT_EQ(lista.Count(), 2);
    // The attributes say 7 and 9, but the reader numbers the items by position, giving 1 and 2.
    EXPECT_EQ(lista[0].nItem, 1);
    EXPECT_EQ(lista[1].nItem, 2);
    EXPECT_DOUBLE_EQ(lista[0].vCBS, 2.25);
    EXPECT_DOUBLE_EQ(lista[0].gControleEstoque.qConsumo, 3.1234);
    EXPECT_EQ(lista[0].DFeReferenciado.nItem, 4);
    EXPECT_EQ(r.InfEvento.detEvento.autXML.Count(), 1);
    // dhEntrega holds the clock time as written, 10:00, and the "-05:00" offset is kept apart in
    // dhEntregaFuso.
    EXPECT_EQ(r.InfEvento.detEvento.dhEntrega, plat::EncodeDateTime(2024, 6, 2, 10, 0, 0, 0));
    EXPECT_EQ(r.InfEvento.detEvento.dhEntregaFuso, "-05:00");

    // NFeDFe: the event of the inner processed event, the version of that event
    const auto ini = base.find("<procEventoNFe");
    TRetEventoNFe dfe;
    // base.substr(ini) starts at the inner procEventoNFe, so the event sits two procEventoNFe
    // levels deep inside NFeDFe.
    ASSERT_TRUE(Ler(dfe, "<NFeDFe><procEventoNFe>" + base.substr(ini) + "</procEventoNFe></NFeDFe>")) << dfe.Erro();
    EXPECT_EQ(dfe.InfEvento.tpEvento, TIbiraTipoEvento::teCancelamento);
    EXPECT_EQ(dfe.versao, "1.00");
}

TEST(EventoModelo, DerivedMembers) {
    TInfEvento ev;
    ev.chNFe = "35240512345678000195650010000001231123456789";
    // cOrgao() takes the first two digits of chNFe: "35…" gives 35.
    EXPECT_EQ(ev.cOrgao(), 35);
    ev.chNFe = "AB";
    // A key too short to carry the two digits gives 0 rather than failing.
    EXPECT_EQ(ev.cOrgao(), 0);
    // A value set explicitly replaces the one derived from the key.
    ev.cOrgao(91);
    EXPECT_EQ(ev.cOrgao(), 91);
    ev.tpEvento = TIbiraTipoEvento::teCancGenerico;
    EXPECT_EQ(ev.DescEvento(), "Cancelamento de Evento");
    // The member DescEvento and the static DescricaoTipoEvento hold separate texts, so the same
    // type can read differently in each.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(TIbiraTipoEvento::teCancGenerico), "Evento de Cancelamento");
    ev.tpEvento = TIbiraTipoEvento::teAtualizacaoDataPrevisaoEntrega;
    // The static table has no entry for this type and falls back to "Não Definido", while
    // DescEvento still gives a text.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(ev.tpEvento), "Não Definido");
    EXPECT_FALSE(ev.DescEvento().empty());
    ev.tpEvento = TIbiraTipoEvento::teVinculoPgto;
    // For teVinculoPgto DescEvento gives an empty string.
    EXPECT_EQ(ev.DescEvento(), "");
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(TIbiraTipoEvento::teEPECNFe), "EPEC");
    TDetEvento det;
    // A new TDetEvento has no condition of use; setting it to empty stores the fixed CCe text, and
    // any other value is kept as given.
    EXPECT_EQ(det.xCondUso(), "");
    det.xCondUso("");
    EXPECT_EQ(det.xCondUso(), kCondicaoUsoCCe);
    det.xCondUso("outra");
    EXPECT_EQ(det.xCondUso(), "outra");
    det.gCredito.New().vCredIBS = 1;
    TDetEvento copia;
    // Assign must copy the gCredito list item by item, so changing the copy leaves the original's
    // value of 1 untouched.
    copia.Assign(det);
    copia.gCredito[0].vCredIBS = 2;
    EXPECT_DOUBLE_EQ(det.gCredito[0].vCredIBS, 1);
}

}  // namespace

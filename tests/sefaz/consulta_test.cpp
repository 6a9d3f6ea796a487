// The consult by access key against the loopback tax authority, and the reading of
// consult answers: protocol, cancellation with its signed event read by the event answer
// reader, an event that does not read, unknown keys, failures, and the digest comparison.
#include <gtest/gtest.h>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "nfe/xml/xml_text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/ret_cons_sit.h"

using fakes::CenarioSefaz;
using fakes::RoteiroSefaz;
using fakes::SefazAutorizadora;

namespace {

using comptest::Erro;

// An authority that already authorised the signed fixture note.
struct Autoridade {
    // Each test builds its own Autoridade, so authorised notes and scripted answers never carry
    // over between tests.
    std::unique_ptr<SefazAutorizadora> sefaz = std::make_unique<SefazAutorizadora>();
    std::string assinada;
    std::string chave;
    std::string nProt;

    // Signs the fixture with one component, then sends it through a second, so the authority
    // records the note as authorised. The key and protocol of that send are kept for later checks.
    Autoridade() {
        assinada = comptest::Assinar(sefaz.get(), comptest::NotaFixture());
        auto nfe = comptest::NovoComponente(sefaz.get());
        nfe->NotasFiscais().LoadFromString(assinada);
        nfe->Enviar(1);
        // NumID is the bare 44-digit key without the "NFe" prefix; the tests add the prefix
        // themselves where they need it.
        chave = nfe->NotasFiscais().Items(0).NumID();
        nProt = nfe->NotasFiscais().Items(0).NFe().procNFe.nProt();
    }
};

}  // namespace

// Consults by key alone, then cancels at the authority and consults through a loaded note. The
// situation changes, but the note's signed content and authorisation protocol stay.
TEST(Consulta, ByKeyAndByLoadedNoteAuthorisedAndCancelled) {
    Autoridade a;
    auto nfe = comptest::NovoComponente(a.sefaz.get());
    TNFeConsulta& c = nfe->WebServices().Consulta();

    // By key: the protocol, no note.
    EXPECT_TRUE(nfe->Consultar("NFe" + a.chave, true));
    EXPECT_EQ(c.cStat(), 100);
    EXPECT_EQ(c.XMotivo(), "Autorizado o uso da NF-e");
    EXPECT_EQ(c.protNFe().nProt(), a.nProt);
    EXPECT_EQ(c.Protocolo(), a.nProt);
    EXPECT_EQ(c.protNFe().chNFe(), a.chave);
    EXPECT_EQ(c.procEventoNFe().Count(), 0);
    EXPECT_EQ(nfe->NotasFiscais().Count(), 0);
    // The last recorded request shows the exact SOAP 1.2 body: the XML declaration first, then
    // consSitNFe with tpAmb 2 for homologation, xServ CONSULTAR and the bare key.
    const auto req = a.sefaz->Requisicoes().back();
    EXPECT_TRUE(plat::StartsWith(req.body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope"));
    EXPECT_NE(req.body.find("<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                            "<xServ>CONSULTAR</xServ><chNFe>" + a.chave + "</chNFe></consSitNFe>"),
              std::string::npos);

    // Cancelled: 101, the cancellation's protocol, the signed event read; the loaded note
    // gets the situation but keeps its authorisation protocol in its envelope.
    ASSERT_TRUE(a.sefaz->Cancelar(a.chave));
    const std::string nProtCanc = a.sefaz->Nota(a.chave)->nProtCancelamento;
    nfe->NotasFiscais().LoadFromString(a.assinada);
    // With an empty key, Consultar uses the key of the loaded note.
    EXPECT_TRUE(nfe->Consultar("", true));
    EXPECT_EQ(c.cStat(), 101);
    EXPECT_EQ(c.XMotivo(), "Cancelamento de NF-e homologado");
    // After the cancellation, Protocolo reports the cancellation's protocol rather than the
    // authorisation one.
    EXPECT_EQ(c.Protocolo(), nProtCanc);
    EXPECT_EQ(c.Msg(), "Evento registrado e vinculado a NF-e");
    ASSERT_EQ(c.procEventoNFe().Count(), 1);
    // The event is read with its type, key, the protocol it cancels and the justification. Its
    // answer carries cStat 135 and the cancellation protocol, and its stored XML keeps the
    // Signature.
    const TRetEventoNFe& ev = c.procEventoNFe().Items(0).RetEventoNFe;
    EXPECT_EQ(ev.InfEvento.tpEvento, TIbiraTipoEvento::teCancelamento);
    EXPECT_EQ(ev.InfEvento.chNFe, a.chave);
    EXPECT_EQ(ev.InfEvento.detEvento.nProt, a.nProt);
    EXPECT_EQ(ev.InfEvento.detEvento.xJust, "Cancelamento registrado pela autoridade de teste");
    ASSERT_EQ(ev.retEvento.Count(), 1);
    EXPECT_EQ(ev.retEvento.Items(0).RetInfEvento.cStat, 135);
    EXPECT_EQ(ev.retEvento.Items(0).RetInfEvento.nProt, nProtCanc);
    EXPECT_NE(ev.XML.find("<Signature"), std::string::npos);
    NotaFiscal& nota = nfe->NotasFiscais().Items(0);
    // The loaded note takes cStat 101 and reads as cancelled, not confirmed. It still keeps the
    // authorisation nProt in its envelope.
    EXPECT_EQ(nota.NFe().procNFe.cStat(), 101);
    EXPECT_TRUE(nota.Cancelada());
    EXPECT_FALSE(nota.Confirmada());
    EXPECT_EQ(nota.NFe().procNFe.nProt(), a.nProt);
    const std::string xml = nota.XMLAssinado();
    EXPECT_NE(xml.find("<nProt>" + a.nProt + "</nProt>"), std::string::npos);
    // The NFe element matches the signed text exactly, so the consult only wraps the note and
    // never rewrites it.
    EXPECT_EQ(comptest::ElementoNFe(xml), comptest::ElementoNFe(a.assinada));
    // RetNFeDFe holds the note's procNFe followed by the event's procEventoNFe, inside NFeDFe.
    EXPECT_NE(c.RetNFeDFe().find("<NFeDFe><procNFe versao=\"4.00\"><NFe"), std::string::npos);
    EXPECT_NE(c.RetNFeDFe().find("</procNFe><procEventoNFe"), std::string::npos);
}

// Drives each scripted answer through Consultar with no note loaded. Then it checks keys the
// component refuses on its own, without a request.
TEST(Consulta, ScriptedAnswersAndKeysRefusedBeforeSending) {
    Autoridade a;
    const std::string url = a.sefaz->UrlConsulta();
    struct Caso {
        const char* nome;
        CenarioSefaz cenario;
        bool prefixo;
        std::string chave;
        int cStat;
        std::string xMotivo;
        std::string erroInicio;  // empty: no error
    };
    // Same issuer, date, model and series as the fixture but number 999: a valid key the authority
    // never authorised.
    const std::string desconhecida =
                                     GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 20), "11222333000181", 65, 1, 999,
                                                      1, 12345670);
    // An empty erroInicio means the consult must finish and report cStat and xMotivo. Otherwise
    // the exception message must begin with erroInicio and cStat must read 0.
    const std::vector<Caso> casos = {
        {"authorised", CenarioSefaz::Padrao, false, a.chave, 100, "Autorizado o uso da NF-e", ""},
        {"prefixed result", CenarioSefaz::Padrao, true, a.chave, 100, "Autorizado o uso da NF-e", ""},
        {"unknown key", CenarioSefaz::Padrao, false, desconhecida, 217,
         "Rejeição: NF-e não consta na base de dados da SEFAZ", ""},
        {"rejected", CenarioSefaz::RejeitarNota, false, a.chave, 656, "Rejeição: Consumo Indevido", ""},
        {"HTTP 500", CenarioSefaz::Falha500, false, a.chave, 0, "",
         "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + url + "\r\n"},
        {"empty 200", CenarioSefaz::Vazia, false, a.chave, 0, "", "Erro ao obter resposta do webservice."},
        {"not XML", CenarioSefaz::NaoXml, false, a.chave, 0, "", "Erro ao obter resposta do webservice.\r\n"},
        {"unreadable result", CenarioSefaz::ResultadoInvalido, false, a.chave, 0, "",
         "Retorno inválido do webservice: Servico em manutencao programada; tente mais tarde"},
    };
    // Each case uses a new component so nothing from the previous answer lingers.
    // RoteirizarConsulta sets how the authority answers the next consult.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = comptest::NovoComponente(a.sefaz.get());
        RoteiroSefaz r;
        r.cenario = c.cenario;
        r.prefixoNoResultado = c.prefixo;
        a.sefaz->RoteirizarConsulta(r);
        std::string erro;
        try {
            // Answers that read, rejections included, make Consultar return true; failures arrive
            // as EIbiraDFeException and are caught into erro.
            EXPECT_TRUE(nfe->Consultar(c.chave, false));
        } catch (const EIbiraDFeException& e) {
            erro = e.what();
        }
        const TNFeConsulta& consulta = nfe->WebServices().Consulta();
        EXPECT_EQ(consulta.cStat(), c.cStat);
        if (c.erroInicio.empty()) {
            EXPECT_EQ(erro, "");
            EXPECT_EQ(consulta.XMotivo(), c.xMotivo);
        } else {
            EXPECT_TRUE(plat::StartsWith(erro, c.erroInicio)) << erro;
        }
        // Whatever the outcome, the component is back at stIdle afterwards, so a raised error does
        // not leave it marked busy.
        EXPECT_EQ(nfe->Status(), TStatusIbiraNFe::stIdle);
    }

    // The request count is taken before the three refusals and compared after them.
    auto nfe = comptest::NovoComponente(a.sefaz.get());
    const auto antes = a.sefaz->Requisicoes().size();
    // With no key and no note loaded, the message is the generic one.
    EXPECT_EQ(Erro([&] { nfe->Consultar(); }), "ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
    // Forty-three digits is one short of the key length; the error is EIbiraNFeException and
    // quotes the key.
    EXPECT_EQ(Erro<EIbiraNFeException>([&] { nfe->Consultar(a.chave.substr(0, 43)); }),
              "Chave \"" + a.chave.substr(0, 43) + "\" inválida.");
    std::string digitoErrado = a.chave;
    // Changes only the check digit, the last character, wrapping 9 to 0 so it stays a digit. The
    // length is right, but the digit no longer checks.
    digitoErrado[43] = digitoErrado[43] == '9' ? '0' : static_cast<char>(digitoErrado[43] + 1);
    EXPECT_EQ(Erro<EIbiraNFeException>([&] { nfe->Consultar(digitoErrado); }),
              "Chave \"" + digitoErrado + "\" inválida.");
    // None of the three refusals reached the authority.
    EXPECT_EQ(a.sefaz->Requisicoes().size(), antes);
}

// An answer whose event the event reader cannot read is refused as a whole, with its first
// characters and the reader's reason; the note loaded is left as it was.
TEST(Consulta, AnAnswerWithAnUnreadableEventIsRefused) {
    // Loads the signed note and keeps its text, so the test can show that a refused answer changes
    // nothing.
    Autoridade a;
    auto nfe = comptest::NovoComponente(a.sefaz.get());
    nfe->NotasFiscais().LoadFromString(a.assinada);
    const std::string antes = nfe->NotasFiscais().Items(0).XMLAssinado();
    RoteiroSefaz r;
    r.cenario = CenarioSefaz::EventoIlegivel;
    a.sefaz->RoteirizarConsulta(r);
    // With no key given, Consultar takes the loaded note's key.
    const std::string msg = Erro([&] { nfe->Consultar(); });
    // The message quotes the start of the answer, cut with "...", then the reader's reason, which
    // numbers the bad event from 1.
    EXPECT_TRUE(plat::StartsWith(msg, "Retorno inválido do webservice: <retConsSitNFe")) << msg;
    EXPECT_TRUE(plat::EndsWith(msg, "...\r\nEvento 1 ilegível: Elemento evento não encontrado em procEventoNFe."))
        << msg;
    // cStat stays 0 even though the answer carried one, because the whole answer is refused.
    EXPECT_EQ(nfe->WebServices().Consulta().cStat(), 0);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).XMLAssinado(), antes);
    // No protocol was attached to the loaded note.
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().procNFe.nProt(), "");
}

// Base64 is case-sensitive: a digest that differs only in letter case is another digest.
TEST(Consulta, TheDigestIsComparedExactlyWhenAskedTo) {
    // The first authority only serves the signing, so the note carries a real DigestValue.
    auto sefazBase = std::make_unique<SefazAutorizadora>();
    const std::string assinada = comptest::Assinar(sefazBase.get(), comptest::NotaFixture());
    const std::string digest = ExtrairConteudoTag(assinada, "DigestValue", false, true, false);
    std::string trocado = digest;
    // Swaps the case of the first letter only, giving a digest of the same length that differs in
    // one character. The assert guards against a digest with no letter.
    for (char& ch : trocado)
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            ch = std::isupper(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch))
                                                              : static_cast<char>(std::toupper(ch));
            break;
        }
    ASSERT_NE(trocado, digest);
    // Seeds a second authority with the fixture key already authorised and the altered digest as
    // its digVal.
    fakes::NotaSefaz conhecida;
    conhecida.chave = "35240511222333000181650010000001231123456702";
    conhecida.nProt = "135240000000123";
    conhecida.dhRecbto = "2024-05-20T10:15:31-03:00";
    conhecida.digVal = trocado;
    fakes::ConfiguracaoSefaz conf;
    conf.notas.push_back(conhecida);
    SefazAutorizadora sefaz(conf);

    auto nfe = comptest::NovoComponente(&sefaz);
    nfe->NotasFiscais().LoadFromString(assinada);
    // With ValidarDigest on, the returned digVal must equal the note's digest exactly, so the
    // one-letter change raises and no protocol is attached.
    nfe->Configuracoes().Geral().ValidarDigest(true);
    EXPECT_EQ(Erro<EIbiraNFeException>([&] { nfe->Consultar(); }),
              "DigestValue do documento " + conhecida.chave + " não confere.");
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().procNFe.nProt(), "");
    nfe->Configuracoes().Geral().ValidarDigest(false);
    // With the check off, the same answer is accepted and the authority's protocol is attached.
    nfe->Consultar();
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().procNFe.nProt(), conhecida.nProt);
}

// ---------------------------------------------------------------- the answer reader

namespace {

const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// Builds a protNFe with every element under the given prefix, or unprefixed when the prefix is
// empty. Its key and protocol are the fixture's.
std::string Prot(const std::string& prefixo, int cStat) {
    const std::string p = prefixo.empty() ? "" : prefixo + ":";
    return "<" + p + "protNFe versao=\"4.00\"><" + p + "infProt Id=\"ID135\"><" + p + "tpAmb>2</" + p + "tpAmb><" +
           p + "verAplic>SP_1</" + p + "verAplic><" + p + "chNFe>35240511222333000181650010000001231123456702</" + p +
           "chNFe><" + p + "dhRecbto>2024-05-20T10:15:31-03:00</" + p + "dhRecbto><" + p + "nProt>135240000000123</" +
           p + "nProt><" + p + "digVal>x1qq</" + p + "digVal><" + p + "cStat>" + std::to_string(cStat) + "</" + p +
           "cStat><" + p + "xMotivo>Autorizado</" + p + "xMotivo></" + p + "infProt></" + p + "protNFe>";
}

// Wraps a body in a consult answer whose default namespace is the NF-e one; raiz sets the root
// element's name.
std::string Resposta(int cStat, const std::string& corpo, const std::string& raiz = "retConsSitNFe") {
    return "<" + raiz + " " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_1</verAplic><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>Motivo</xMotivo><cUF>35</cUF>" +
           "<dhRecbto>2024-05-20T10:15:31-03:00</dhRecbto><chNFe>35240511222333000181650010000001231123456702</chNFe>" +
           corpo + "</" + raiz + ">";
}

}  // namespace

// Each block feeds the reader one answer text through XmlRetorno and inspects what LerXml fills
// in.
TEST(RetConsSit, WhatEachAnswerGives) {
    {
        TRetConsSitNFe r;
        r.XmlRetorno = Resposta(100, Prot("", 100));
        EXPECT_TRUE(r.LerXml());
        EXPECT_EQ(r.cStat, 100);
        EXPECT_EQ(r.tpAmb, TIbiraTipoAmbiente::taHomologacao);
        EXPECT_EQ(r.cUF, 35);
        EXPECT_EQ(r.versao, "4.00");
        EXPECT_EQ(r.protNFe.nProt, "135240000000123");
        EXPECT_EQ(r.protNFe.cStat, 100);
        EXPECT_EQ(r.protNFe.chDFe, "35240511222333000181650010000001231123456702");
        // XMLprotNFe is the protocol's text exactly as it stood in the answer.
        EXPECT_EQ(r.XMLprotNFe, Prot("", 100));  // as the answer wrote it
        // procEventoNFe() is non-null even with no event, giving an empty collection.
        ASSERT_NE(r.procEventoNFe(), nullptr);
        EXPECT_EQ(r.procEventoNFe()->Count(), 0);
    }
    {
        // An answer with a document type declaration is refused, its entity never read.
        TRetConsSitNFe r;
        // The entity would supply cStat; LerXml rejects the declaration instead and says why in
        // Erro.
        r.XmlRetorno = "<!DOCTYPE retConsSitNFe [<!ENTITY c \"100\">]>" +
                       plat::ReplaceAll(Resposta(100, Prot("", 100)), "<cStat>100</cStat>", "<cStat>&c;</cStat>");
        EXPECT_FALSE(r.LerXml());
        EXPECT_EQ(r.Erro, "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.");
    }
    {
        // A prefixed protocol is read; its text is then the parser's.
        TRetConsSitNFe r;
        // Prefix n is bound to urn:x on an earlier sibling and rebound to urn:y on protNFe. The
        // protocol is still read, and since XMLprotNFe is then rebuilt by the parser, only its
        // element name is checked.
        r.XmlRetorno = Resposta(100, "<n:x xmlns:n=\"urn:x\"/>" + plat::ReplaceAll(Prot("n", 100), "<n:protNFe ",
                                                                                   "<n:protNFe xmlns:n=\"urn:y\" "));
        EXPECT_TRUE(r.LerXml());
        EXPECT_EQ(r.protNFe.nProt, "135240000000123");
        EXPECT_NE(r.XMLprotNFe.find("protNFe"), std::string::npos);
    }
    {
        // 103 carries no protocol to read; the send's renamed answer reads no nested nRec.
        TRetConsSitNFe r;
        // With cStat 103 the protocol in the body is not read, and the nRec nested in infRec is
        // not taken as the answer's own.
        r.XmlRetorno = Resposta(103, "<infRec><nRec>351000000000001</nRec></infRec>" + Prot("", 100));
        EXPECT_TRUE(r.LerXml());
        EXPECT_EQ(r.protNFe.nProt, "");
        EXPECT_EQ(r.XMLprotNFe, "");
        EXPECT_EQ(r.nRec, "");
    }
    {
        TRetConsSitNFe r;
        // An authorisation protocol, a cancellation answer and three events; the third has an
        // empty evento and still reads.
        r.XmlRetorno = Resposta(101, Prot("", 100) +
                                         "<retCancNFe versao=\"4.00\"><infCanc><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
                                         "<cStat>101</cStat><xMotivo>Cancelado</xMotivo><cUF>35</cUF><chNFe>K</chNFe>"
                                         "<dhRecbto>2024-05-21T08:00:00-03:00</dhRecbto><nProt>1352400009</nProt>"
                                         "</infCanc></retCancNFe>" +
                                         "<procEventoNFe versao=\"1.00\"><evento><infEvento Id=\"A\"><tpEvento>110111"
                                         "</tpEvento></infEvento></evento></procEventoNFe>"
                                         "<procEventoNFe versao=\"1.00\"><evento><infEvento Id=\"B\"/></evento>"
                                         "</procEventoNFe><procEventoNFe versao=\"1.00\"><evento/></procEventoNFe>");
        EXPECT_TRUE(r.LerXml()) << r.Erro;
        EXPECT_EQ(r.Erro, "");
        EXPECT_EQ(r.protNFe.cStat, 100);
        EXPECT_EQ(r.retCancNFe.cStat, 101);
        EXPECT_EQ(r.retCancNFe.nProt, "1352400009");
        ASSERT_EQ(r.procEventoNFe()->Count(), 3);
        // Event A's tpEvento is read as teCancelamento.
        EXPECT_EQ(r.procEventoNFe()->Items(0).RetEventoNFe.InfEvento.id, "A");
        EXPECT_EQ(r.procEventoNFe()->Items(0).RetEventoNFe.InfEvento.tpEvento, TIbiraTipoEvento::teCancelamento);
        EXPECT_EQ(r.procEventoNFe()->Items(1).RetEventoNFe.InfEvento.id, "B");
        // each event keeps its own text as the answer wrote it, declaring the namespace it
        // inherited there: it stands on its own
        EXPECT_EQ(r.procEventoNFe()->Items(2).RetEventoNFe.XML,
                  "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento/></procEventoNFe>");
    }
    {
        // An event the event reader cannot read (no evento) makes the answer unreadable;
        // the other events are still read, and the reason names the event.
        TRetConsSitNFe r;
        // The second procEventoNFe has no evento element, so the reason names event 2.
        r.XmlRetorno = Resposta(101, Prot("", 100) +
                                         "<procEventoNFe versao=\"1.00\"><evento><infEvento Id=\"B\"/></evento>"
                                         "</procEventoNFe><procEventoNFe versao=\"1.00\"/>");
        EXPECT_FALSE(r.LerXml());
        EXPECT_EQ(r.Erro, "Evento 2 ilegível: Elemento evento não encontrado em procEventoNFe.");
        // cStat and both events are still filled although LerXml returned false, and the failed
        // event keeps its own text with the inherited namespace declared.
        EXPECT_EQ(r.cStat, 101);
        ASSERT_EQ(r.procEventoNFe()->Count(), 2);
        EXPECT_EQ(r.procEventoNFe()->Items(0).RetEventoNFe.InfEvento.id, "B");
        EXPECT_EQ(r.procEventoNFe()->Items(1).RetEventoNFe.XML,
                  "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"/>");
    }
    // Empty, non-XML and cut-off texts are all refused, with cStat left at 0.
    for (const std::string texto : {"", "Servico indisponivel", "<retConsSitNFe><cStat>100"}) {
        TRetConsSitNFe r;
        r.XmlRetorno = texto;
        EXPECT_FALSE(r.LerXml()) << texto;
        EXPECT_EQ(r.cStat, 0);
    }
    // InicioDoRetorno keeps the first 200 characters of a longer text and appends "...".
    EXPECT_EQ(InicioDoRetorno(std::string(300, 'a')), std::string(200, 'a') + "...");
    // never half a character
    EXPECT_EQ(InicioDoRetorno(std::string(199, 'a') + "ção"), std::string(199, 'a') + "...");
}

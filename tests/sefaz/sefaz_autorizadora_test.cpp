// The loopback tax authority itself: its answers validate against the official schemas,
// the events it returns verify with xmlsec1, it keeps what it authorised, it only talks to
// clients of the CA it trusts, and the program serves it on a port.
#include <gtest/gtest.h>

#include <map>

#include "fakes/process.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/files.h"
#include "platform/text.h"
#include "security_support.h"

using fakes::CenarioSefaz;
using fakes::RoteiroSefaz;
using fakes::SefazAutorizadora;
using fakes::TestPki;

namespace {

// The folder of the official schemas; ErroDeSchema appends only a file name, so the trailing slash
// is needed.
const std::string kSchemas = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/";
const std::string kNs = "http://www.portalfiscal.inf.br/nfe";
const std::string kChave = "35240511222333000181650010000001231123456702";

// Wraps a request body in a SOAP 1.2 envelope whose nfeDadosMsg is in the namespace of the named
// service. The body is pasted in as it is, with no escaping.
std::string Soap(const std::string& wsdl, const std::string& corpo) {
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
           wsdl + "\">" + corpo + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// A consult request for one key, wrapped for the NFeConsultaProtocolo4 service.
std::string Consulta(const std::string& chave) {
    return Soap("NFeConsultaProtocolo4", "<consSitNFe xmlns=\"" + kNs +
                                             "\" versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                                             chave + "</chNFe></consSitNFe>");
}

// The test note signed with the company's certificate, under another note number when asked.
std::string NotaAssinada(TDFeSSL& ssl, const std::string& numero = "000000123") {
    // Reads the fixture as raw bytes, untrimmed, unlike sectest::Nfce.
    std::string xml = plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml");
    // The nine digits of the note number sit between "65001" and "1123456702" in the fixture's Id,
    // so numero must be nine digits for the key to keep its length. For example, "000000042" gives
    // the key that KnownNotesFileIsReadAndKeptUpToDate looks up.
    xml = plat::ReplaceAll(xml, "650010000001231123456702", "65001" + numero + "1123456702");
    const std::string assinado = ssl.Assinar(xml, "NFe", "infNFe");
    // The signer's output is cut from "<NFe" through "</NFe>" (6 characters, hence + 6), so
    // whatever comes before or after is dropped before the note goes into enviNFe.
    const std::size_t a = assinado.find("<NFe");
    return assinado.substr(a, assinado.find("</NFe>") + 6 - a);
}

// An authorisation request holding a single note, with idLote 1 and indSinc 1.
std::string Autorizacao(const std::string& nota) {
    return Soap("NFeAutorizacao4", "<enviNFe xmlns=\"" + kNs +
                                       "\" versao=\"4.00\"><idLote>1</idLote><indSinc>1</indSinc>" + nota +
                                       "</enviNFe>");
}

// From the first "<nome" through the first "</nome>". The + 3 covers "</" and ">": for
// "retEnviNFe" (10 characters) the cut ends 13 characters past b. Returns an empty string when
// either tag is absent.
std::string Elemento(const std::string& xml, const std::string& nome) {
    const std::size_t a = xml.find("<" + nome);
    const std::size_t b = xml.find("</" + nome + ">");
    return a == std::string::npos || b == std::string::npos ? std::string()
                                                            : xml.substr(a, b + nome.size() + 3 - a);
}

// Our validator with the official schema; empty when the text validates.
std::string ErroDeSchema(TDFeSSL& ssl, const std::string& xml, const std::string& schema) {
    std::string msg;
    // The XML follows the validator's message, so a failing EXPECT shows both what broke and
    // where.
    return ssl.Validar(xml, kSchemas + schema, msg) ? std::string() : msg + "\n" + xml;
}

bool Tem(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// The defaults leave cStat and xMotivo unset and keep the result element unprefixed, which is the
// authority's usual answer.
RoteiroSefaz Roteiro(CenarioSefaz cenario, int cStat = 0, const std::string& xMotivo = "", bool prefixo = false) {
    RoteiroSefaz r;
    r.cenario = cenario;
    r.cStat = cStat;
    r.xMotivo = xMotivo;
    r.prefixoNoResultado = prefixo;
    return r;
}

}  // namespace

TEST(SefazAutorizadora, AuthorisationAnswersValidateAgainstTheOfficialSchema) {
    SefazAutorizadora sefaz;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    const struct {
        const char* nome;
        RoteiroSefaz roteiro;
        const char* numero;
        std::vector<std::string> esperado;
        // Whether the authority should keep the note under its key after answering.
        bool guardada;
    } casos[] = {
        {"104+100", Roteiro(CenarioSefaz::Padrao), "000000001", {"<cStat>104</cStat>", "<cStat>100</cStat>", "<nProt>"}, true},
        {"104+150", Roteiro(CenarioSefaz::Autorizar150), "000000002", {"<cStat>104</cStat>", "<cStat>150</cStat>"}, true},
        {"rejeição da nota", Roteiro(CenarioSefaz::RejeitarNota), "000000003", {"<cStat>104</cStat>", "<cStat>704</cStat>"},
         false},
        {"rejeição do lote", Roteiro(CenarioSefaz::RejeitarLote, 999, "Rejeição: Teste"), "000000004",
         {"<cStat>999</cStat><xMotivo>Rejeição: Teste</xMotivo>"}, false},
        {"103", Roteiro(CenarioSefaz::Lote103), "000000005", {"<cStat>103</cStat>", "<infRec><nRec>"}, false},
        {"duplicidade", Roteiro(CenarioSefaz::Padrao), "000000001", {"<cStat>104</cStat>", "<cStat>204</cStat>"}, true},
        {"prefixo", Roteiro(CenarioSefaz::Padrao, 0, "", true), "000000006", {"<cStat>100</cStat>"}, true},
    };
    // The cases share one authority and run in order. "duplicidade" reuses number 000000001, which
    // "104+100" already had authorised, so the answer for that note is 204.
    for (const auto& c : casos) {
        // Scripted again for every case, since each case asks for a different answer.
        sefaz.RoteirizarAutorizacao(c.roteiro);
        const std::string nota = NotaAssinada(*ssl, c.numero);
        const std::string resposta = ssl->Enviar(Autorizacao(nota), sefaz.UrlAutorizacao(), "");
        // Only retEnviNFe is checked against the schema; the SOAP envelope around it is not.
        const std::string ret = Elemento(resposta, "retEnviNFe");
        EXPECT_EQ(ErroDeSchema(*ssl, ret, "retEnviNFe_v4.00.xsd"), "") << c.nome;
        for (const auto& e : c.esperado) EXPECT_TRUE(Tem(ret, e)) << c.nome << ": " << e << "\n" << ret;
        // A note's protocol appears unless the whole lot is refused or the answer is 103, which
        // carries infRec/nRec instead.
        EXPECT_EQ(Tem(ret, "<protNFe"), c.roteiro.cenario != CenarioSefaz::RejeitarLote &&
                                            c.roteiro.cenario != CenarioSefaz::Lote103)
            << c.nome;
        // The prefix is checked in the whole answer, because nfeResultMsg lies outside retEnviNFe.
        EXPECT_EQ(Tem(resposta, "<ns2:nfeResultMsg xmlns:ns2="), c.roteiro.prefixoNoResultado) << c.nome;
        // The key is rebuilt the same way NotaAssinada puts the number into the Id.
        const std::string chave = "3524051122233300018165001" + std::string(c.numero) + "1123456702";
        EXPECT_EQ(sefaz.Nota(chave).has_value(), c.guardada) << c.nome;
        if (c.guardada) {
            EXPECT_TRUE(Tem(nota, "Id=\"NFe" + chave)) << c.nome;
        }
    }
    // The key of the first case, written as two adjacent literals that the compiler joins.
    const auto autorizada = sefaz.Nota("3524051122233300018165001000000001" "1123456702");
    ASSERT_TRUE(autorizada.has_value());
    // Comparing with a new signature of the same note relies on the same note signed twice giving
    // the same text.
    EXPECT_EQ(autorizada->nfe, NotaAssinada(*ssl, "000000001"));  // the NFe as received
    // "<DigestValue>" is 13 characters, and 28 base64 characters hold a 20-byte digest, so this
    // cuts the digest's text out of the stored note.
    EXPECT_EQ(autorizada->digVal, Elemento(autorizada->nfe, "DigestValue").substr(13, 28));
    EXPECT_EQ(autorizada->nProt.size(), 15u);
}

// Each scripted failure reaches the client differently: Falha500 raises with the SOAP fault in the
// message, Vazia returns an empty answer without raising, and NaoXml hands back the plain text as
// the answer.
TEST(SefazAutorizadora, ScriptedFailuresAreNoValidAnswer) {
    SefazAutorizadora sefaz;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    const std::string pedido = Consulta(kChave);
    RoteiroSefaz r;
    r.cenario = CenarioSefaz::Falha500;
    sefaz.RoteirizarConsulta(r);
    EXPECT_TRUE(Tem(sectest::MessageOf([&] { ssl->Enviar(pedido, sefaz.UrlConsulta(), ""); }), "soap:Fault"));
    r.cenario = CenarioSefaz::Vazia;
    sefaz.RoteirizarConsulta(r);
    EXPECT_EQ(ssl->Enviar(pedido, sefaz.UrlConsulta(), ""), "");
    r.cenario = CenarioSefaz::NaoXml;
    sefaz.RoteirizarConsulta(r);
    EXPECT_EQ(ssl->Enviar(pedido, sefaz.UrlConsulta(), ""),
              "Serviço temporariamente indisponível. Tente novamente mais tarde.");
    // Unscripted again: the usual answer.
    EXPECT_TRUE(Tem(ssl->Enviar(pedido, sefaz.UrlConsulta(), ""), "<cStat>217</cStat>"));
    // A request it does not understand.
    EXPECT_TRUE(Tem(sectest::MessageOf([&] { ssl->Enviar("<x/>", sefaz.UrlAutorizacao(), ""); }), "Erro HTTP: 500"));
}

// The known note is given through the configuration before the authority starts; consulting its
// key answers 100 with the given protocol and digest.
TEST(SefazAutorizadora, ConsultAnswersValidateAndTheCancellationEventsVerify) {
    fakes::NotaSefaz conhecida;
    conhecida.chave = kChave;
    conhecida.nProt = "135240000000123";
    conhecida.dhRecbto = "2024-05-20T10:15:31-03:00";
    conhecida.digVal = "x1qqSJlo6GsBaI7zp6dlNhu3pz8=";
    fakes::ConfiguracaoSefaz conf;
    conf.notas = {conhecida};
    SefazAutorizadora sefaz(conf);
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    auto consultar = [&](const std::string& chave) {
        const std::string ret = Elemento(ssl->Enviar(Consulta(chave), sefaz.UrlConsulta(), ""), "retConsSitNFe");
        EXPECT_EQ(ErroDeSchema(*ssl, ret, "retConsSitNFe_v4.00.xsd"), "");
        return ret;
    };
    std::string ret = consultar(kChave);
    EXPECT_TRUE(Tem(ret, "<cStat>100</cStat>")) << ret;
    EXPECT_TRUE(Tem(ret, "<nProt>135240000000123</nProt><digVal>x1qqSJlo6GsBaI7zp6dlNhu3pz8=</digVal>")) << ret;

    // A key the authority never saw answers 217, with no protocol.
    ret = consultar("35240511222333000181650010000009991123456702");
    EXPECT_TRUE(Tem(ret, "<cStat>217</cStat>")) << ret;
    EXPECT_FALSE(Tem(ret, "<protNFe"));

    // Cancelar answers whether the key was known. After it, the consult answers 101 but keeps the
    // original protocol, whose Id is "ID" followed by nProt.
    ASSERT_TRUE(sefaz.Cancelar(kChave));
    EXPECT_FALSE(sefaz.Cancelar("35240511222333000181650010000009991123456702"));
    ret = consultar(kChave);
    EXPECT_TRUE(Tem(ret, "<cStat>101</cStat>")) << ret;
    EXPECT_TRUE(Tem(ret, "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000123\">")) << ret;
    const std::string proc = Elemento(ret, "procEventoNFe");
    EXPECT_TRUE(Tem(proc, "<tpEvento>110111</tpEvento>"));
    EXPECT_TRUE(Tem(proc, "<cStat>135</cStat>"));
    // Each signed part verifies on its own, trusted through the test CA.
    for (const std::string nome : {"evento", "retEvento"}) {
        // Cut out of procEventoNFe, each part loses the namespace it inherited. The declaration
        // goes in right after the tag name: after "<evento", at position 7, for example. This lets
        // xmlsec1 find infEvento's Id in that namespace.
        std::string parte = Elemento(proc, nome);
        parte.insert(1 + nome.size(), " xmlns=\"" + kNs + "\"");
        const std::string arquivo = sectest::WriteScratch(nome + ".xml", parte);
        const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", TestPki::Shared().CaCertPem(),
                                          "--id-attr:Id", kNs + ":infEvento", arquivo});
        EXPECT_EQ(r.exitCode, 0) << nome << "\n" << r.output << "\n" << parte;
    }
}

// The stranger's certificate comes from a CA the authority does not trust, so the TLS handshake
// fails. The empty request list shows that nothing got through to be handled.
TEST(SefazAutorizadora, OnlyClientsOfTheTrustedCaAreServed) {
    SefazAutorizadora sefaz;
    auto estranha = sectest::NewSsl(TestPki::Shared().StrangerCompany());
    EXPECT_NE(sectest::MessageOf([&] { estranha->Enviar(Consulta(kChave), sefaz.UrlConsulta(), ""); }), "no error");
    EXPECT_TRUE(sefaz.Requisicoes().empty());
}

// The authority reads the notes file at start and writes the note it authorises back to it; keying
// by chave makes the check independent of the order of the file's rows.
TEST(SefazAutorizadora, KnownNotesFileIsReadAndKeptUpToDate) {
    const std::string arquivo = fakes::NewScratchFolder("notas") + "notas.tsv";
    fakes::NotaSefaz n;
    n.chave = kChave;
    n.nProt = "135240000000777";
    n.dhRecbto = "2024-05-20T10:15:31-03:00";
    SefazAutorizadora::GravarArquivoNotas(arquivo, {n});
    fakes::ConfiguracaoSefaz conf;
    conf.arquivoNotas = arquivo;
    SefazAutorizadora sefaz(conf);
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    EXPECT_TRUE(Tem(ssl->Enviar(Consulta(kChave), sefaz.UrlConsulta(), ""), "<nProt>135240000000777</nProt>"));
    const std::string nota = NotaAssinada(*ssl, "000000042");
    ssl->Enviar(Autorizacao(nota), sefaz.UrlAutorizacao(), "");
    std::map<std::string, fakes::NotaSefaz> lidas;
    for (const auto& lida : SefazAutorizadora::LerArquivoNotas(arquivo)) lidas[lida.chave] = lida;
    ASSERT_EQ(lidas.size(), 2u);
    EXPECT_EQ(lidas[kChave].nProt, "135240000000777");
    const fakes::NotaSefaz& nova = lidas["35240511222333000181650010000000421123456702"];
    EXPECT_TRUE(nova.nfe == nota);
    // its protocol follows the highest sequence known: none is given twice over the same file
    EXPECT_EQ(nova.nProt.substr(5), "0000000778");
}

TEST(SefazAutorizadora, TheProgramServesItOnAPort) {
    const std::string pasta = fakes::NewScratchFolder("programa");
    fakes::NotaSefaz n;
    n.chave = kChave;
    n.nProt = "135240000000555";
    n.dhRecbto = "2024-05-20T10:15:31-03:00";
    SefazAutorizadora::GravarArquivoNotas(pasta + "notas.tsv", {n});
    // Port 0 lets the program take any free port. It writes the service table into the scratch
    // folder and prints the consult URL.
    fakes::BackgroundProcess programa({ZQ_FAKE_SEFAZ, "--porta", "0", "--ca", TestPki::Shared().CaCertPem(), "--notas",
                                       pasta + "notas.tsv", "--tabela-servicos", pasta + "IbiraNFeServicos.ini",
                                       "--uf", "SP"});
    // Waits up to 120 000 ms for the "pronto" line, then reads the URL that follows "Consulta: "
    // (10 characters) up to the end of its line.
    ASSERT_TRUE(programa.WaitForOutput("pronto", 120000)) << programa.Output();
    const std::string saida = programa.Output();
    const std::size_t de = saida.find("Consulta: ") + 10;
    const std::string url = saida.substr(de, saida.find('\n', de) - de);
    EXPECT_TRUE(plat::StartsWith(url, "https://127.0.0.1:")) << saida;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    EXPECT_TRUE(Tem(ssl->Enviar(Consulta(kChave), url, ""), "<nProt>135240000000555</nProt>"));
    const std::string tabela = plat::ReadFileBytes(pasta + "IbiraNFeServicos.ini");
    // The written table points the state's services at the loopback authority, the consult entry
    // at the very URL printed.
    EXPECT_TRUE(Tem(tabela, "[NFCe_SP_H]\nNfeAutorizacao_4.00=https://127.0.0.1:")) << tabela;
    EXPECT_TRUE(Tem(tabela, "NfeConsultaProtocolo_4.00=" + url)) << tabela;
    // Stop returns the program's exit code; 0 means it shut down on its own terms and printed
    // "encerrado".
    EXPECT_EQ(programa.Stop(), 0) << programa.Output();
    EXPECT_TRUE(Tem(programa.Output(), "encerrado"));
}

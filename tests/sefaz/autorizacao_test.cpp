// The component's send of one NFC-e to the loopback tax authority over mutual TLS: a
// signed note goes as it stands, an unsigned one (or one built in memory) is written by the
// NF-e writer, signed and written again; every scripted answer gives its status, reason,
// protocol and error, and the authorised XML is the envelope of the bytes sent and the
// protocol.
#include <gtest/gtest.h>

#include <chrono>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "nfe/writer/notas_sinteticas.h"
#include "nfe/xml/xml_text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/nfe_recepcao.h"
#include "security_support.h"

using comptest::ElementoNFe;
using fakes::CenarioSefaz;
using fakes::RoteiroSefaz;
using fakes::SefazAutorizadora;

namespace {

using comptest::Erro;

std::unique_ptr<TIbiraNFe> ComNota(const SefazAutorizadora& sefaz, const std::string& nota) {
    auto nfe = comptest::NovoComponente(&sefaz);
    nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC);
    EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(nota));
    return nfe;
}

std::string Elemento(const std::string& xml, const std::string& nome) {
    return ExtrairConteudoTag(xml, nome, false, true, false);
}

}  // namespace

TEST(Autorizacao, ASignedContingencyNoteGoesAsItStandsAndItsEnvelopeValidatesAndVerifies) {
    SefazAutorizadora sefaz;
    // Signed and printed offline, with accents the writer would have taken out.
    const std::string assinada = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                                 ElementoNFe(comptest::Assinar(&sefaz, comptest::NotaContingencia()));
    ASSERT_NE(assinada.find("Açúcar &amp; café"), std::string::npos);
    const std::string qrImpresso = Elemento(assinada, "qrCode");
    ASSERT_NE(qrImpresso.find("|2|2|20|10.50|"), std::string::npos) << qrImpresso;

    auto nfe = ComNota(sefaz, assinada);
    // Signed with another certificate of the same company now: the note keeps its bytes.
    nfe->Configuracoes().Geral().IdCSC("2").CSC("OUTROCSCQUALQUER0000000000000000");
    EXPECT_TRUE(nfe->Enviar(1, false, true, false));
    TNFeRecepcao& envio = nfe->WebServices().Enviar();
    NotaFiscal& nota = nfe->NotasFiscais().Items(0);
    EXPECT_EQ(envio.cStat(), 100);
    EXPECT_EQ(envio.xMotivo(), "Autorizado o uso da NF-e");
    EXPECT_EQ(nota.NFe().procNFe.cStat(), 100);
    EXPECT_FALSE(nota.NFe().procNFe.nProt().empty());
    EXPECT_EQ(envio.Protocolo(), nota.NFe().procNFe.nProt());
    EXPECT_TRUE(nota.Confirmada());

    // What the authority received is byte for byte the note loaded, and so is the NFe of
    // the XML the program stores as authorised.
    const auto recebida = sefaz.Nota(nota.NumID());
    ASSERT_TRUE(recebida.has_value());
    EXPECT_EQ(recebida->nfe, ElementoNFe(assinada));
    const std::string autorizada = nota.GerarXML();
    EXPECT_EQ(ElementoNFe(autorizada), ElementoNFe(assinada));
    EXPECT_EQ(Elemento(autorizada, "qrCode"), qrImpresso);
    EXPECT_TRUE(plat::StartsWith(autorizada, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                                             "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe"));
    EXPECT_EQ(nota.XMLAssinado(), autorizada);
    // The protocol as the authority wrote it.
    const std::string resposta = sefaz.Requisicoes().empty() ? "" : nfe->WebServices().Enviar().RetWS();
    EXPECT_NE(resposta.find(ExtrairConteudoTag(autorizada, "protNFe", true, false, false)), std::string::npos);

    std::string erro;
    EXPECT_TRUE(nfe->SSL().Validar(autorizada, comptest::kSchemaFolder + "procNFe_v4.00.xsd", erro)) << erro;
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(autorizada, &saida)) << saida;

    // The request: enviNFe of batch 1, synchronous, the signed note without declaration.
    const auto reqs = sefaz.Requisicoes();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body.find("<?xml"), std::string::npos);
    EXPECT_NE(reqs[0].body.find("<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1"
                                "</idLote><indSinc>1</indSinc><NFe xmlns"),
              std::string::npos);

    // The consult of that key returns the same protocol.
    auto outro = comptest::NovoComponente(&sefaz);
    EXPECT_TRUE(outro->Consultar(nota.NumID(), true));
    EXPECT_EQ(outro->WebServices().Consulta().cStat(), 100);
    EXPECT_EQ(outro->WebServices().Consulta().protNFe().nProt(), nota.NFe().procNFe.nProt());
    EXPECT_EQ(outro->NotasFiscais().Count(), 0);
    // And the note loaded again, consulted, comes back as the same envelope.
    outro->NotasFiscais().LoadFromString(assinada);
    outro->Consultar();
    EXPECT_EQ(outro->NotasFiscais().Items(0).XMLAssinado(), autorizada);
}

// A note signed by another program whose content holds what looks like declarations and
// processing instructions reaches the authority byte for byte as it was signed, and the
// authorised XML made of it verifies: a declaration is only what begins a document.
TEST(Autorizacao, ASignedNoteWhoseContentLooksLikeDeclarationsGoesByteForByte) {
    SefazAutorizadora sefaz;
    const std::string nota = sectest::Trocado(
        comptest::NotaContingencia(), "<infCpl>Açúcar &amp; café; obs vazia:</infCpl>",
        "<infCpl><![CDATA[a<?b]]> <![CDATA[x <?xml version=\"1.0\"?> y]]> antes<?proc x?>depois</infCpl>");
    const std::string assinada = ElementoNFe(sectest::AssinadaPeloXmlsec(nota));
    auto nfe = ComNota(sefaz, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + assinada);
    EXPECT_TRUE(nfe->Enviar(1, false, true, false));
    EXPECT_EQ(nfe->WebServices().Enviar().cStat(), 100);
    NotaFiscal& n = nfe->NotasFiscais().Items(0);
    EXPECT_EQ(n.NFe().InfAdic.infCpl, "a<?b x <?xml version=\"1.0\"?> y antesdepois");
    const auto recebida = sefaz.Nota(n.NumID());
    ASSERT_TRUE(recebida.has_value());
    EXPECT_TRUE(recebida->nfe == assinada) << recebida->nfe;
    const std::string autorizada = n.GerarXML();
    EXPECT_TRUE(ElementoNFe(autorizada) == assinada) << autorizada;
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(autorizada, &saida)) << saida;
}

TEST(Autorizacao, AnUnsignedNoteIsSignedWithItsQrCodeValidatedAndAuthorised) {
    SefazAutorizadora sefaz;
    auto nfe = ComNota(sefaz, comptest::NotaFixture());
    NotaFiscal& nota = nfe->NotasFiscais().Items(0);
    EXPECT_FALSE(nota.Assinada());
    EXPECT_TRUE(nfe->Enviar(1));
    const std::string xml = nota.GerarXML();
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(xml, &saida)) << saida;
    std::string erro;
    EXPECT_TRUE(nfe->SSL().Validar(xml, comptest::kSchemaFolder + "procNFe_v4.00.xsd", erro)) << erro;
    // The QR block stands between infNFe and the signature, the QR text of version 2.
    EXPECT_LT(xml.find("</infNFe><infNFeSupl><qrCode>"), xml.find("<Signature"));
    EXPECT_NE(Elemento(xml, "qrCode").find("?p=" + nota.NumID() + "|2|2|1|"), std::string::npos);
    EXPECT_EQ(sefaz.Nota(nota.NumID())->nfe, ElementoNFe(xml));
}

TEST(Autorizacao, EveryScriptedAnswerGivesItsStatusReasonAndError) {
    SefazAutorizadora sefaz;
    const std::string url = sefaz.UrlAutorizacao();
    struct Caso {
        const char* nome;
        RoteiroSefaz roteiro;
        bool autorizada;
        int cStat;
        std::string xMotivo;  // also the error's text when not authorised (empty: not checked)
        std::string erroInicio;
    };
    auto roteiro = [](CenarioSefaz c, bool prefixo = false) {
        RoteiroSefaz r;
        r.cenario = c;
        r.prefixoNoResultado = prefixo;
        return r;
    };
    const std::vector<Caso> casos = {
        {"104+100", roteiro(CenarioSefaz::Padrao), true, 100, "Autorizado o uso da NF-e", ""},
        {"104+150", roteiro(CenarioSefaz::Autorizar150), true, 150,
         "Autorizado o uso da NF-e, autorização fora de prazo", ""},
        {"prefixed result", roteiro(CenarioSefaz::Padrao, true), true, 100, "Autorizado o uso da NF-e", ""},
        {"note rejected", roteiro(CenarioSefaz::RejeitarNota), false, 704,
         "Rejeição: NFC-e com Data-Hora de emissão atrasada", ""},
        {"batch rejected", roteiro(CenarioSefaz::RejeitarLote), false, 225,
         "Rejeição: Falha no Schema XML do lote de NFe", ""},
        {"103", roteiro(CenarioSefaz::Lote103), false, 103, "Lote recebido com sucesso", ""},
        {"104 without protocol", roteiro(CenarioSefaz::SemProtocolo), false, 104,
         "Lote processado sem o protocolo da NF-e enviada (Lote processado)", ""},
        {"protocol of another key", roteiro(CenarioSefaz::OutraChave), false, 100, "", "Protocolo "},
        {"HTTP 500", roteiro(CenarioSefaz::Falha500), false, 0, "",
         "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + url + "\r\n"},
        {"empty 200", roteiro(CenarioSefaz::Vazia), false, 0, "", "Erro ao obter resposta do webservice."},
        {"not XML", roteiro(CenarioSefaz::NaoXml), false, 0, "",
         "Erro ao obter resposta do webservice.\r\nServiço temporariamente indisponível."},
        {"unreadable result", roteiro(CenarioSefaz::ResultadoInvalido), false, 0, "",
         "Retorno inválido do webservice: Servico em manutencao programada; tente mais tarde"},
    };
    int numero = 200;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = ComNota(sefaz, comptest::NotaComNumero(++numero));
        NotaFiscal& nota = nfe->NotasFiscais().Items(0);
        const std::string antes = nota.XMLAssinado();
        sefaz.RoteirizarAutorizacao(c.roteiro);
        std::string erro;
        bool ok = false;
        try {
            ok = nfe->Enviar(1);
        } catch (const EIbiraDFeException& e) {
            erro = e.what();
        }
        const TNFeRecepcao& envio = nfe->WebServices().Enviar();
        EXPECT_EQ(ok, c.autorizada) << erro;
        EXPECT_EQ(envio.cStat(), c.cStat);
        if (!c.xMotivo.empty()) { EXPECT_EQ(envio.xMotivo(), c.xMotivo); }
        if (c.autorizada) {
            EXPECT_TRUE(erro.empty()) << erro;
            EXPECT_EQ(nota.NFe().procNFe.cStat(), c.cStat);
            EXPECT_EQ(nota.NFe().procNFe.nProt(), envio.Protocolo());
            EXPECT_FALSE(envio.Protocolo().empty());
        } else {
            // The reason is what the component raises; the note stays as it was.
            if (!c.xMotivo.empty()) { EXPECT_EQ(erro, c.xMotivo); }
            if (!c.erroInicio.empty()) { EXPECT_TRUE(plat::StartsWith(erro, c.erroInicio)) << erro; }
            EXPECT_EQ(nota.NFe().procNFe.cStat(), 0);
            EXPECT_EQ(nota.NFe().procNFe.nProt(), "");
            EXPECT_EQ(nota.XMLAssinado(), antes);
            EXPECT_TRUE(envio.Protocolo().empty());
        }
        EXPECT_EQ(nfe->Status(), TStatusIbiraNFe::stIdle);
    }

    // The same key a second time: the authority answers 204, duplicate.
    auto nfe = ComNota(sefaz, comptest::NotaComNumero(201));
    EXPECT_TRUE(plat::StartsWith(Erro([&] { nfe->Enviar(1); }), "Rejeição: Duplicidade de NF-e [nProt:"));
    EXPECT_EQ(nfe->WebServices().Enviar().cStat(), 204);
}

TEST(Autorizacao, AStallEndsWithTheTimeOutErrorWithinTheConfiguredTime) {
    SefazAutorizadora sefaz;
    auto nfe = ComNota(sefaz, comptest::NotaComNumero(300));
    nfe->Configuracoes().WebServices().TimeOut(2000);
    RoteiroSefaz trava;
    trava.cenario = CenarioSefaz::Travar;
    trava.travarMs = 120000;
    sefaz.RoteirizarAutorizacao(trava);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(Erro<EIbiraDFeExceptionTimeOut>([&] { nfe->Enviar(1); }), "Connection Time Out");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));
    EXPECT_EQ(nfe->WebServices().Enviar().cStat(), 0);
}

TEST(Autorizacao, WhatIsRefusedBeforeAnythingIsSent) {
    SefazAutorizadora sefaz;
    auto nfe = comptest::NovoComponente(&sefaz);
    nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC);
    EXPECT_EQ(Erro([&] { nfe->Enviar(1); }), "ERRO: Nenhuma NF-e adicionada ao Lote");

    const std::string assinada = comptest::Assinar(&sefaz, comptest::NotaFixture());
    for (int i = 0; i < 51; ++i) nfe->NotasFiscais().LoadFromString(assinada);
    EXPECT_EQ(Erro([&] { nfe->Enviar(1); }),
              "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");
    nfe->NotasFiscais().Clear();
    nfe->NotasFiscais().LoadFromString(assinada + assinada);
    EXPECT_EQ(Erro([&] { nfe->Enviar(1); }),
              "ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade atual: 2");

    // A note of the other environment.
    nfe->NotasFiscais().Clear();
    nfe->NotasFiscais().LoadFromString(assinada);
    nfe->Configuracoes().WebServices().Ambiente(TIbiraTipoAmbiente::taProducao);
    EXPECT_EQ(Erro<EIbiraNFeException>([&] { nfe->Enviar(1); }),
              "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
              "(Configuracoes.WebServices.Ambiente)");
    nfe->Configuracoes().WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);

    // A state the table does not know never falls back on another one.
    nfe->Configuracoes().WebServices().UF("sp ");
    EXPECT_EQ(nfe->Configuracoes().WebServices().UF(), "SP");
    nfe->Configuracoes().WebServices().UF("XY");
    const std::string msg = Erro([&] { nfe->Enviar(1); });
    EXPECT_NE(msg.find("XY"), std::string::npos) << msg;

    // A note that does not validate: the validator's text after the note's number.
    nfe->Configuracoes().WebServices().UF("SP");
    nfe->NotasFiscais().Clear();
    nfe->NotasFiscais().LoadFromString(plat::ReplaceAll(comptest::NotaFixture(), "<natOp>VENDA AO CONSUMIDOR</natOp>", ""));
    const std::string invalida = Erro<EIbiraNFeException>([&] { nfe->Enviar(1); });
    EXPECT_TRUE(plat::StartsWith(invalida, "Falha na validação dos dados da nota: 123\r\n")) << invalida;
    EXPECT_NE(invalida.find("natOp"), std::string::npos) << invalida;
    EXPECT_TRUE(sefaz.Requisicoes().empty());
}

// A note the NF-e writer regenerates: what the writer had to leave out (here an IBS/CBS
// group without its classification) reaches the log of the send, although the note
// validates and is authorised.
TEST(Autorizacao, TheWritersAlertsReachTheLogOfASendThatValidates) {
    SefazAutorizadora sefaz;
    const std::string texto = plat::ReplaceAll(comptest::NotaComNumero(400), "</COFINS>",
                                               "</COFINS><IBSCBS><CST>000</CST></IBSCBS>");
    auto nfe = ComNota(sefaz, texto);
    std::vector<std::string> log;
    nfe->OnGerarLog = [&](const std::string& m, bool&) { log.push_back(m); };
    EXPECT_TRUE(nfe->Enviar(1));
    NotaFiscal& nota = nfe->NotasFiscais().Items(0);
    const std::string alerta =
        "TAG:%TAGNIVEL% ID:UB12/IBSCBS(Grupo de informações do IBS e CBS) - Grupo não gerado: falta cClassTrib.";
    EXPECT_EQ(nota.Alertas(), alerta);
    EXPECT_NE(std::find(log.begin(), log.end(), "Alertas da nota " + nota.NumID() + ":\r\n" + alerta), log.end());
    EXPECT_EQ(sefaz.Nota(nota.NumID())->nfe.find("<IBSCBS"), std::string::npos);
}

// End to end over mutual TLS: notes built in memory and written by the NF-e writer are
// signed, given their QR code, written again, validated and authorised; the authorised
// note is the envelope of the bytes the authority received and its protocol, valid and
// verifiable; the consult of the key gives the same protocol, and once the note is
// cancelled, the signed cancellation event as the authority wrote it.
TEST(Autorizacao, NotesBuiltByOurWriterAreAuthorisedConsultedAndCancelled) {
    SefazAutorizadora sefaz;
    struct Caso {
        const char* nome;
        void (*preencher)(nfe::nota::TNFe&);
    } casos[] = {
        {"NFC-e de 5 itens", [](nfe::nota::TNFe& n) { notas::NFCe(n, 5); }},
        {"NFC-e do Simples Nacional", notas::NFCeSimples},
    };
    int numero = 600;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nfe = comptest::NovoComponente(&sefaz);
        nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC);
        NotaFiscal& nota = nfe->NotasFiscais().Add();
        caso.preencher(nota.NFe());
        nota.NFe().Ide.nNF = ++numero;
        EXPECT_TRUE(nfe->Enviar(1));
        EXPECT_EQ(nota.Alertas(), "");
        EXPECT_EQ(nota.NFe().procNFe.cStat(), 100);
        const std::string chave = nota.NumID();
        ASSERT_EQ(chave.size(), 44u);
        EXPECT_EQ(nota.NFe().procNFe.chNFe(), chave);

        const std::string autorizada = nota.GerarXML();
        EXPECT_EQ(sefaz.Nota(chave)->nfe, ElementoNFe(autorizada));
        EXPECT_NE(Elemento(autorizada, "qrCode").find("?p=" + chave + "|2|2|1|"), std::string::npos);
        std::string erro;
        EXPECT_TRUE(nfe->SSL().Validar(autorizada, comptest::kSchemaFolder + "procNFe_v4.00.xsd", erro)) << erro;
        std::string saida;
        EXPECT_TRUE(comptest::XmlsecVerifica(autorizada, &saida)) << saida;

        // The consult by key: the same protocol.
        auto outro = comptest::NovoComponente(&sefaz);
        outro->Consultar(chave, true);
        const TNFeConsulta& consulta = outro->WebServices().Consulta();
        EXPECT_EQ(consulta.cStat(), 100);
        EXPECT_EQ(consulta.protNFe().nProt(), nota.NFe().procNFe.nProt());
        EXPECT_EQ(consulta.protNFe().digVal(), nota.NFe().signature.DigestValue);

        // Cancelled: 101, read with the signed event; the note loaded keeps its envelope.
        ASSERT_TRUE(sefaz.Cancelar(chave));
        outro->NotasFiscais().LoadFromString(autorizada);
        outro->Consultar();
        EXPECT_EQ(consulta.cStat(), 101);
        EXPECT_EQ(consulta.Protocolo(), sefaz.Nota(chave)->nProtCancelamento);
        ASSERT_EQ(consulta.procEventoNFe().Count(), 1);
        const TRetEventoNFe& ev = consulta.procEventoNFe().Items(0).RetEventoNFe;
        EXPECT_EQ(ev.InfEvento.tpEvento, TIbiraTipoEvento::teCancelamento);
        EXPECT_EQ(ev.InfEvento.id, "ID110111" + chave + "01");
        EXPECT_EQ(ev.InfEvento.chNFe, chave);
        EXPECT_EQ(ev.InfEvento.detEvento.nProt, nota.NFe().procNFe.nProt());
        EXPECT_EQ(ev.InfEvento.dhEventoFuso, "-03:00");
        ASSERT_EQ(ev.retEvento.Count(), 1);
        const nfe::evento::TRetInfEvento& ret = ev.retEvento.Items(0).RetInfEvento;
        EXPECT_EQ(ret.cStat, 135);
        EXPECT_EQ(ret.nProt, consulta.Protocolo());
        EXPECT_EQ(ret.dhRegEventoFuso, "-03:00");
        EXPECT_TRUE(comptest::XmlsecVerifica(ev.XML, &saida, "infEvento")) << saida << ev.XML;
        EXPECT_NE(consulta.RetWS().find(ev.XML), std::string::npos);
        NotaFiscal& carregada = outro->NotasFiscais().Items(0);
        EXPECT_TRUE(carregada.Cancelada());
        EXPECT_EQ(carregada.XMLAssinado(), autorizada);
    }
}

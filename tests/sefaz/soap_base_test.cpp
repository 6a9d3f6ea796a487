// The SOAP service base over HTTPS with the client certificate, against the loopback tax
// authority: envelopes, the result element with and without prefix, faults, empty and
// non-XML answers, time-outs, and the hooks around the exchange.
#include <gtest/gtest.h>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "nfe/xml/gerador.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/services/nfe_web_services.h"

using fakes::CenarioSefaz;
using fakes::RoteiroSefaz;
using fakes::SefazAutorizadora;

namespace {

// The access key of the note that NotaConhecida registers and that every consult sends.
// ASignedMessageGoesAsItIsWithoutDeclaration later looks the signed note from the data file up
// under this same key, so that file must carry it.
const std::string kChave = "35240511222333000181650010000001231123456702";
// This is the prefix ObterNameSpaceWsdl is expected to yield: the services build Servico_ from it,
// and the expected envelopes and SOAPAction headers rebuild the same names from this constant.
const std::string kNsWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// The consult by access key as the SOAP base sends it.
class TServicoConsulta : public TNFeWebService {
public:
    // Calling Clear here sets the consult's status and layout from construction on. The qualified
    // call names this class's override directly, which is also what virtual dispatch reaches while
    // this constructor runs.
    TServicoConsulta(TIbiraNFe& nfe, std::string chave) : TNFeWebService(nfe), chave_(std::move(chave)) {
        TServicoConsulta::Clear();
    }
    std::string ClassName() const override { return "TServicoConsulta"; }
    // The base reset runs first and the consult's status and layout are written after it; in the
    // other order the base values would stay. Registro sees stNFeConsulta as the first status of a
    // consult.
    void Clear() override {
        TNFeWebService::Clear();
        Status_ = TStatusIbiraNFe::stNFeConsulta;
        Layout_ = TLayOut::LayNfeConsulta;
    }
    // "*" is passed through as the action; the hooks test shows the transmit hook then receives an
    // empty action.
    std::string acao;  // when set, the SOAP action instead of the default

protected:
    // Each value is filled only when still empty, so whatever is already in Servico_ or
    // SoapAction_ when this runs is kept.
    void DefinirServicoEAction() override {
        if (Servico_.empty()) Servico_ = ObterNameSpaceWsdl() + "NFeConsultaProtocolo4";
        if (SoapAction_.empty()) SoapAction_ = acao.empty() ? Servico_ + "/nfeConsultaNF" : acao;
    }
    // VersaoServico_ is already known when this runs: the envelope carries "4.00" against the
    // loopback authority and "3.10" in the hooks test. tpAmb is fixed at 2 whatever the configured
    // environment.
    void DefinirDadosMsg() override {
        DadosMsg_ = "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + VersaoServico_ +
                    "\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chave_ + "</chNFe></consSitNFe>";
    }
    // The names are the result elements the answer may wrap its payload in; RetWS ends up holding
    // the payload inside the one found. Returning true means Executar succeeds whatever cStat the
    // payload carries, such as 217 in the hooks test.
    bool TratarResposta() override {
        ExtrairRetorno({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
        return true;
    }

private:
    std::string chave_;
};

// The synchronous send of one signed note as the SOAP base sends it.
class TServicoAutorizacao : public TNFeWebService {
public:
    // Status and layout are set once here; unlike the consult, this class does not override Clear.
    TServicoAutorizacao(TIbiraNFe& nfe, std::string notaAssinada)
        : TNFeWebService(nfe), nota_(std::move(notaAssinada)) {
        Status_ = TStatusIbiraNFe::stNFeRecepcao;
        Layout_ = TLayOut::LayNfeAutorizacao;
    }
    std::string ClassName() const override { return "TServicoAutorizacao"; }

protected:
    // Both values are overwritten unconditionally, so anything set before this step is replaced.
    void DefinirServicoEAction() override {
        Servico_ = ObterNameSpaceWsdl() + "NFeAutorizacao4";
        SoapAction_ = Servico_ + "/nfeAutorizacaoLote";
    }
    // The note is spliced in unchanged between the batch fields. The test checks that the
    // authority stores exactly these bytes. idLote is fixed at 1 and indSinc at 1.
    void DefinirDadosMsg() override {
        DadosMsg_ = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + VersaoServico_ +
                    "\"><idLote>1</idLote><indSinc>1</indSinc>" + nota_ + "</enviNFe>";
    }
    // More candidate names than the consult, tried by ExtrairRetorno against the authorization
    // answer.
    bool TratarResposta() override {
        ExtrairRetorno({"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult",
                        "nfeResultMsg", "nfeResultMsgZip", "nfeRecepcaoLote2Result"});
        return true;
    }

private:
    // The signed NFe element alone, with no XML declaration; DefinirDadosMsg places it inside
    // enviNFe.
    std::string nota_;
};

// A note the loopback authority already holds under kChave, so a consult finds it and returns its
// nProt, which the first test checks.
fakes::NotaSefaz NotaConhecida() {
    fakes::NotaSefaz n;
    n.chave = kChave;
    n.nProt = "135240000000123";
    n.dhRecbto = "2024-05-20T10:15:31-03:00";
    n.digVal = "x1qqSJlo6GsBaI7zp6dlNhu3pz8=";
    return n;
}

// Each test gets its own authority, so its request list starts empty; the first test expects
// exactly one request.
std::unique_ptr<SefazAutorizadora> NovaSefaz() {
    fakes::ConfiguracaoSefaz conf;
    conf.notas.push_back(NotaConhecida());
    return std::make_unique<SefazAutorizadora>(conf);
}

// The answer without the time it was given at (its first dhRecbto).
std::string SemHoraDaResposta(const std::string& ret) {
    const std::size_t a = ret.find("<dhRecbto>");
    const std::size_t b = ret.find("</dhRecbto>");
    return a == std::string::npos || b == std::string::npos ? ret : ret.substr(0, a) + ret.substr(b);
}

using comptest::Erro;

// Every line the component logs and every status it goes through.
struct Registro {
    // One entry for each OnGerarLog call, in order; the tests read the first and the last.
    std::vector<std::string> linhas;
    // One entry for each OnStatusChange call, in order, read from the component at the moment of
    // the change.
    std::vector<TStatusIbiraNFe> status;
    // Replaces any hooks already set on the component. The log hook ignores its bool argument. The
    // status hook gets the base type and casts it back to TIbiraNFe to read Status().
    explicit Registro(TIbiraNFe& nfe) {
        nfe.OnGerarLog = [this](const std::string& m, bool&) { linhas.push_back(m); };
        nfe.OnStatusChange = [this](TIbiraDFe& c) { status.push_back(static_cast<TIbiraNFe&>(c).Status()); };
    }
};

}  // namespace

TEST(SoapBase, ConsultOverMutualTlsWithTheResultElementWithoutPrefix) {
    auto sefaz = NovaSefaz();
    auto nfe = comptest::NovoComponente(sefaz.get());
    Registro reg(*nfe);
    TServicoConsulta servico(*nfe, kChave);
    // Executar runs the whole exchange: URL and version from the table, envelope, TLS call with
    // the client certificate, and extraction of the result.
    EXPECT_TRUE(servico.Executar());
    EXPECT_EQ(servico.URL(), sefaz->UrlConsulta());
    EXPECT_EQ(servico.VersaoServico(), "4.00");
    EXPECT_TRUE(plat::StartsWith(servico.RetWS(), "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\""))
        << servico.RetWS();
    EXPECT_NE(servico.RetWS().find("<nProt>135240000000123</nProt>"), std::string::npos);

    // A single consult makes exactly one HTTP request, with no retry and no preliminary call.
    ASSERT_EQ(sefaz->Requisicoes().size(), 1u);
    const fakes::FakeRequest r = sefaz->Requisicoes()[0];
    // Layout 4.00: no header; an unsigned message goes as UTF-8 with its declaration.
    EXPECT_EQ(r.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg xmlns=\"" +
                  kNsWsdl +
                  "NFeConsultaProtocolo4\"><consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                  "versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                  kChave + "</chNFe></consSitNFe></nfeDadosMsg></soap12:Body></soap12:Envelope>");
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kNsWsdl + "NFeConsultaProtocolo4/nfeConsultaNF\"");
    EXPECT_EQ(r.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    // The subject the authority saw on the TLS client certificate shows the company certificate
    // took part in the handshake.
    EXPECT_TRUE(plat::EndsWith(r.clientSubject, "CN=EMPRESA TESTE LTDA:11222333000181")) << r.clientSubject;

    EXPECT_EQ(reg.linhas.at(0), "Inicio TServicoConsulta");
    // Exactly two changes: into the consult status, then back to idle once the exchange ends.
    EXPECT_EQ(reg.status, (std::vector<TStatusIbiraNFe>{TStatusIbiraNFe::stNFeConsulta, TStatusIbiraNFe::stIdle}));
    EXPECT_EQ(nfe->Status(), TStatusIbiraNFe::stIdle);
}

TEST(SoapBase, ResultElementWithANamespacePrefix) {
    auto sefaz = NovaSefaz();
    auto nfe = comptest::NovoComponente(sefaz.get());
    // The consult without a prefix is kept as the reference answer for the prefixed one.
    TServicoConsulta sem(*nfe, kChave);
    sem.Executar();
    RoteiroSefaz prefixo;
    prefixo.prefixoNoResultado = true;
    // The script applies to the consults that follow it, so only the second consult gets the
    // prefixed result element.
    sefaz->RoteirizarConsulta(prefixo);
    TServicoConsulta com(*nfe, kChave);
    EXPECT_TRUE(com.Executar());
    // RetornoWS keeps the raw answer, prefix included, while RetWS holds only the extracted
    // payload, so both forms yield the same payload.
    EXPECT_NE(com.RetornoWS().find("<ns2:nfeResultMsg"), std::string::npos);
    // The same result, but for the time of the answer.
    EXPECT_EQ(SemHoraDaResposta(com.RetWS()), SemHoraDaResposta(sem.RetWS()));
    EXPECT_TRUE(plat::EndsWith(com.RetWS(), "</retConsSitNFe>")) << com.RetWS();
}

TEST(SoapBase, FaultsEmptyAndNonXmlAnswersFail) {
    auto sefaz = NovaSefaz();
    auto nfe = comptest::NovoComponente(sefaz.get());
    Registro reg(*nfe);

    // The authority is scripted to answer the consult with HTTP 500.
    RoteiroSefaz falha;
    falha.cenario = CenarioSefaz::Falha500;
    sefaz->RoteirizarConsulta(falha);
    TServicoConsulta s1(*nfe, kChave);
    std::string msg;
    // The time-out type is caught before the general one, so a time-out counts as a failure here
    // instead of reaching the general handler.
    try {
        s1.Executar();
        ADD_FAILURE() << "no error";
    } catch (const EIbiraDFeExceptionTimeOut&) {
        ADD_FAILURE() << "a fault is no time-out";
    } catch (const EIbiraDFeException& e) {
        msg = e.what();
    }
    // The message starts with the internal code, the HTTP code and the URL, each line ended by CR
    // LF, followed by the server's own text.
    EXPECT_TRUE(plat::StartsWith(msg, "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + sefaz->UrlConsulta() + "\r\n"))
        << msg;
    EXPECT_NE(msg.find("Erro interno no servidor de teste"), std::string::npos) << msg;
    // A failure is also logged: the last log line is the exception text with "ERRO: " in front.
    EXPECT_EQ(reg.linhas.back(), "ERRO: " + msg);
    // The status returns to idle after a failed exchange as well.
    EXPECT_EQ(nfe->Status(), TStatusIbiraNFe::stIdle);

    RoteiroSefaz vazia;
    vazia.cenario = CenarioSefaz::Vazia;
    sefaz->RoteirizarConsulta(vazia);
    TServicoConsulta s2(*nfe, kChave);
    // An empty body gives only the general answer error, with no further line.
    EXPECT_EQ(Erro([&] { s2.Executar(); }), "Erro ao obter resposta do webservice.");

    RoteiroSefaz naoXml;
    naoXml.cenario = CenarioSefaz::NaoXml;
    sefaz->RoteirizarConsulta(naoXml);
    TServicoConsulta s3(*nfe, kChave);
    // A body that is not XML adds the unavailability line after CR LF, and RetWS stays empty.
    EXPECT_EQ(Erro([&] { s3.Executar(); }),
              "Erro ao obter resposta do webservice.\r\nServiço temporariamente indisponível. Tente novamente mais "
              "tarde.");
    EXPECT_EQ(s3.RetWS(), "");
}

TEST(SoapBase, AStallEndsWithTheTimeOutErrorWithinTheConfiguredTime) {
    auto sefaz = NovaSefaz();
    auto nfe = comptest::NovoComponente(sefaz.get());
    // The time-out is 3000 ms while the stall is 120000 ms, so only the time-out can end the call.
    nfe->Configuracoes().WebServices().TimeOut(3000);
    RoteiroSefaz trava;
    trava.cenario = CenarioSefaz::Travar;
    trava.travarMs = 120000;  // an answer would come only long after the time-out
    sefaz->RoteirizarConsulta(trava);
    TServicoConsulta servico(*nfe, kChave);
    // The time-out surfaces as the time-out exception type carrying the text "Connection Time
    // Out".
    EXPECT_EQ(Erro<EIbiraDFeExceptionTimeOut>([&] { servico.Executar(); }), "Connection Time Out");
    // The SSL layer keeps 10060 as its internal code after the time-out.
    EXPECT_EQ(nfe->SSL().InternalErrorCode(), 10060);
    EXPECT_EQ(nfe->Status(), TStatusIbiraNFe::stIdle);
    // The next call goes through.
    TServicoConsulta depois(*nfe, kChave);
    // A stalled exchange leaves nothing behind that blocks the next consult.
    EXPECT_TRUE(depois.Executar());
}

TEST(SoapBase, ASignedMessageGoesAsItIsWithoutDeclaration) {
    // This authority is built without a configuration, so it holds no note until this test
    // authorizes one.
    auto sefaz = std::make_unique<SefazAutorizadora>();
    auto nfe = comptest::NovoComponente(sefaz.get());
    // The data file is signed on the NFe element with the signature reference on infNFe.
    const std::string assinado = nfe->SSL().Assinar(
        plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml"), "NFe", "infNFe");
    // Cuts from "<NFe" through the end of "</NFe>" (6 is that tag's length), dropping anything
    // before it, such as a declaration.
    const std::size_t inicio = assinado.find("<NFe");
    const std::string nota = assinado.substr(inicio, assinado.find("</NFe>") + 6 - inicio);
    TServicoAutorizacao servico(*nfe, nota);
    EXPECT_TRUE(servico.Executar());
    // The synchronous answer carries both cStat 104 and cStat 100.
    EXPECT_NE(servico.RetWS().find("<cStat>104</cStat>"), std::string::npos) << servico.RetWS();
    EXPECT_NE(servico.RetWS().find("<cStat>100</cStat>"), std::string::npos) << servico.RetWS();
    const fakes::FakeRequest r = sefaz->Requisicoes().at(0);
    // A signed message goes out with no XML declaration, unlike the unsigned consult in the first
    // test, whose body starts with one.
    EXPECT_TRUE(plat::StartsWith(r.body, "<soap12:Envelope ")) << r.body.substr(0, 80);
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kNsWsdl + "NFeAutorizacao4/nfeAutorizacaoLote\"");
    EXPECT_NE(r.body.find("<nfeDadosMsg xmlns=\"" + kNsWsdl + "NFeAutorizacao4\"><enviNFe "), std::string::npos);
    ASSERT_TRUE(sefaz->Nota(kChave).has_value());
    EXPECT_EQ(sefaz->Nota(kChave)->nfe, nota);  // received byte for byte

    // Sending the same note a second time makes the authority, which now holds it, answer with
    // cStat 204.
    TServicoAutorizacao deNovo(*nfe, nota);
    EXPECT_TRUE(deNovo.Executar());
    EXPECT_NE(deNovo.RetWS().find("<cStat>204</cStat>"), std::string::npos) << deNovo.RetWS();
}

TEST(SoapBase, ExpiredCertificateStopsTheCallBeforeSending) {
    auto sefaz = NovaSefaz();
    // The component is built with the shared test PKI's expired company certificate.
    auto nfe = comptest::NovoComponente(sefaz.get(), &fakes::TestPki::Shared().ExpiredCompany());
    TServicoConsulta servico(*nfe, kChave);
    const std::string vencimento = plat::FormatDateTime("dd/mm/yyyy", nfe->SSL().CertDataVenc());
    // The validity check runs before anything is sent: the error names the expiry date as
    // dd/mm/yyyy, and the authority records no request.
    EXPECT_EQ(Erro([&] { servico.Executar(); }), "Data de Validade do Certificado já expirou: " + vencimento);
    EXPECT_TRUE(sefaz->Requisicoes().empty());
    // Without the check the call is made (and the authority refuses the expired certificate
    // at the TLS level, which the transport reports).
    nfe->Configuracoes().Certificados().VerificarValidade(false);
    EXPECT_NE(Erro([&] { servico.Executar(); }), "no error");
}

TEST(SoapBase, HeaderBeforeLayout4AndTheTransportHooks) {
    // No authority is attached, because OnTransmit below takes the place of the transport; the
    // table entry's address is never contacted.
    auto nfe = comptest::NovoComponente();
    // Layout 3.10 is what makes the envelope carry the nfeCabecMsg header, and the table gives it
    // a 3.10 consult key.
    nfe->Configuracoes().Geral().VersaoDF(TpcnVersaoDF::ve310);
    nfe->Configuracoes().WebServices().Params(
        plat::SplitLines("[NFCe_SP_H]\nNfeConsultaProtocolo_3.10=https://127.0.0.1:9/consulta"));
    std::string enviado, acaoEnviada;
    int codigoInterno = 0;
    // The hook receives the body, URL and action, and fills in the answer, the HTTP code and the
    // internal code. Its fourth argument is not used.
    nfe->OnTransmit = [&](const std::string& dados, const std::string& url, const std::string& acao,
                          const std::string&, std::string& resposta, int& http, int& interno) {
        enviado = dados;
        acaoEnviada = acao;
        EXPECT_EQ(url, "https://127.0.0.1:9/consulta");
        resposta = "<env><nfeResultMsg><retConsSitNFe><cStat>217</cStat></retConsSitNFe></nfeResultMsg></env>";
        http = 200;
        // The internal code is read at each call, so changing codigoInterno later changes what the
        // next exchange reports.
        interno = codigoInterno;
    };
    TServicoConsulta servico(*nfe, kChave);
    servico.acao = "*";
    EXPECT_TRUE(servico.Executar());
    EXPECT_EQ(servico.VersaoServico(), "3.10");
    // Before layout 4.00 the header carries cUF and versaoDados. The namespace still comes from
    // DefinirServicoEAction, hence NFeConsultaProtocolo4.
    EXPECT_NE(enviado.find("<soap12:Header><nfeCabecMsg xmlns=\"" + kNsWsdl +
                           "NFeConsultaProtocolo4\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"
                           "</soap12:Header><soap12:Body>"),
              std::string::npos)
        << enviado;
    EXPECT_EQ(acaoEnviada, "");  // "*" sends no action
    // RetWS is the payload inside nfeResultMsg, with the outer element stripped.
    EXPECT_EQ(servico.RetWS(), "<retConsSitNFe><cStat>217</cStat></retConsSitNFe>");

    codigoInterno = 5;
    // A non-zero internal code with no error hook makes Executar fail with "Erro ao Transmitir".
    EXPECT_EQ(Erro([&] { servico.Executar(); }), "Erro ao Transmitir");
    int tentativas = 0;
    // The first call sets retentar, so the exchange is sent again. The second call sets tratado,
    // and Executar then fails with the general answer error instead of the transmit error. Two
    // calls in total prove exactly one retry.
    nfe->OnTransmitError = [&](int, int interno, const std::string&, const std::string&, const std::string&,
                               bool& retentar, bool& tratado) {
        EXPECT_EQ(interno, 5);
        if (++tentativas == 1) {
            retentar = true;
            return;
        }
        tratado = true;
    };
    EXPECT_EQ(Erro([&] { servico.Executar(); }), "Erro ao obter resposta do webservice.");
    EXPECT_EQ(tentativas, 2);
}

TEST(SoapBase, ServicesThatLeaveTheirPartsUndefined) {
    TIbiraNFe nfe;
    TDFeWebService base(nfe);
    // The bare base defines no URL step, so Executar stops there and the message names the class.
    EXPECT_EQ(Erro([&] { base.Executar(); }), "DefinirURL não implementado para: TDFeWebService");

    class SemUrl : public TDFeWebService {
    public:
        using TDFeWebService::TDFeWebService;
        std::string ClassName() const override { return "SemUrl"; }

    protected:
        // An override that leaves URL_ empty fails on the URL check, before any action check.
        void DefinirURL() override {}
    } semUrl(nfe);
    EXPECT_EQ(Erro([&] { semUrl.Executar(); }), "URL não definida para: SemUrl");

    class SemAcao : public TDFeWebService {
    public:
        using TDFeWebService::TDFeWebService;
        std::string ClassName() const override { return "SemAcao"; }

    protected:
        void DefinirURL() override { URL_ = "https://127.0.0.1:9/"; }
        // URL and service are defined but no action, so the failure moves on to the SoapAction
        // check.
        void DefinirServicoEAction() override { Servico_ = "ns"; }
    } semAcao(nfe);
    EXPECT_EQ(Erro([&] { semAcao.Executar(); }), "SoapAction não definido para: SemAcao");
}

TEST(SoapBase, WriterOptionsComeFromTheConfiguration) {
    TIbiraNFe nfe;
    nfe.Configuracoes().Geral().RetirarAcentos(false).IdentarXML(true).FormatoAlerta("%MSG%");
    nfe.Configuracoes().WebServices().QuebradeLinha(";");
    nfe.Configuracoes().WebServices().TimeZoneConf().ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr("-02:00");
    // The process-wide time-zone configuration is saved here, because this test ends with it
    // changed to the manual zone. It is restored at the end so later tests do not see "-02:00".
    TTimeZoneConf salvo;
    salvo.Assign(nfe::tz::Configuracao());
    TServicoConsulta servico(nfe, kChave);
    TGeradorOpcoes opcoes;
    servico.ConfigurarOpcoesGerador(opcoes);
    EXPECT_FALSE(opcoes.RetirarAcentos());
    // RetirarEspacos comes out true although this test never sets it.
    EXPECT_TRUE(opcoes.RetirarEspacos());
    EXPECT_TRUE(opcoes.IdentarXML());
    EXPECT_EQ(opcoes.FormatoAlerta(), "%MSG%");
    EXPECT_EQ(opcoes.QuebraLinha(), ";");
    // Setting up the options leaves the component's manual zone in the process-wide configuration.
    EXPECT_EQ(nfe::tz::Configuracao().TimeZoneStr(), "-02:00");
    nfe::tz::Configuracao().Assign(salvo);
}

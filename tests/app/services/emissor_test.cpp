// The emitter adapter: its fixed configuration, the company and certificate settings, the
// consult and the transmission against the loopback tax authority; and the emitter's
// preparation from the company's PFX, from the cloud's copy, or refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/program_folder.h"
#include "app/schemas.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/emissor/emissor_ibira.h"
#include "app/services/preparar_emissor/preparar_emissor.h"
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"
#include "fakes/error_message.h"
#include "passos_support.h"
#include "platform/base64.h"
#include "sefaz/componente_support.h"
#include "sefaz/component/nfe_componente.h"

using testing_app::ProgramaPassos;

namespace {

// Returns only the permission bits of the file, so the tests can check that a written certificate
// is readable and writable by its owner alone.
unsigned Modo(const std::string& arquivo) {
    struct stat st{};
    ::stat(arquivo.c_str(), &st);
    // The 0777 mask drops the file-type and special bits, so a private file compares equal to
    // 0600.
    return st.st_mode & 0777u;
}

// Builds a company in SP with a homologation CSC and a production CSC. The production code is
// padded with spaces on purpose, so the tests show it reaching the component trimmed, as
// "PRODUCAO-CSC".
TZarpelModeloEmpresa EmpresaTeste() {
    TZarpelModeloEmpresa e;
    // The CSC ids are given as "1" and "2". The tests expect them padded with zeros to six digits
    // ("000001", "000002") once they reach the component's configuration.
    e.UF("SP").CscHomId("1").CscHomCodigo(comptest::kCSC).CscProdId("2").CscProdCodigo(" PRODUCAO-CSC ");
    return e;
}

// A program folder whose adapter reaches the loopback authority with the test company's
// certificate.
class EmissorTeste : public ::testing::Test {
protected:
    // The configuration is an empty JSON object. The services table is written into the program
    // folder before any consult or send, so the adapter's requests go to the loopback authority.
    // Only then does the emitter get the company, the certificate and the homologation
    // environment.
    void SetUp() override {
        programa.Config("{}");
        // This file overrides where the component sends SP requests. Rewriting it, as a later test
        // does, points a newly made emitter at another authority.
        plat::WriteFileAtomic(programa / "IbiraNFeServicos.ini", sefaz.SecaoTabelaServicos("SP", 'H'));
        TZarpelResourcesEsquemas::Config();
        const fakes::IssuedCert& c = fakes::TestPki::Shared().Company();
        // The setters return the emitter, so the three calls chain. The certificate here is the
        // shared test PKI's company PFX, which the loopback authority accepts.
        emissor.EmpresaLocal(EmpresaTeste()).CertificadoArquivo(c.pfx, c.password).Ambiente(taHomologacao);
    }

    // Declared first, so by C++ member order it is destroyed last, after the emitter that uses its
    // files.
    testing_app::ProgramFolder programa;
    fakes::SefazAutorizadora sefaz;
    // The adapter under test, shared by every EmissorTeste case.
    TZarpelComponentsEmissorIbira emissor;
};

}  // namespace

// Checks the settings the adapter fixes on its component whatever the JSON holds (here none).
// These are NFC-e model 65 on layout 4.00, OpenSSL with libxml2 signing, digest validation,
// nothing saved to disk, and a fixed -03:00 time zone.
TEST(Emissor, FixedConfigurationOfTheComponent) {
    testing_app::ProgramFolder programa;
    programa.Config("{}");
    TZarpelComponentsEmissorIbira emissor;
    TIbiraNFe& nfe = emissor.Componente();
    const TConfiguracoesNFe& c = nfe.Configuracoes();
    EXPECT_FALSE(c.Geral().Salvar());
    EXPECT_TRUE(c.Geral().ExibirErroSchema());
    EXPECT_TRUE(c.Geral().RetirarAcentos());
    EXPECT_EQ(c.Geral().FormaEmissao(), TIbiraTipoEmissao::teNormal);
    EXPECT_EQ(c.Geral().ModeloDF(), TpcnModeloDF::moNFCe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve400);
    EXPECT_EQ(c.Geral().SSLLib(), TSSLLib::libOpenSSL);
    EXPECT_EQ(c.Geral().SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    EXPECT_TRUE(c.Geral().ValidarDigest());
    EXPECT_EQ(nfe.SSL().SSLType(), TSSLType::LT_all);
    EXPECT_FALSE(c.Arquivos().Salvar());
    EXPECT_FALSE(c.Arquivos().SalvarEvento());
    // The schema path sits under the program folder, ends with a slash, and the folder exists once
    // the component is made.
    EXPECT_EQ(c.Arquivos().PathSchemas(), programa.Path() + "Plugin/Ibira/Esquemas/vm60/");
    EXPECT_TRUE(plat::DirectoryExists(programa / "Plugin/Ibira/Esquemas/vm60"));
    EXPECT_EQ(c.WebServices().TimeOut(), 20000);
    EXPECT_EQ(c.WebServices().Ambiente(), TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(c.WebServices().TimeZoneConf().ModoDeteccao(), TTimeZoneModoDeteccao::tzManual);
    EXPECT_EQ(c.WebServices().TimeZoneConf().TimeZoneStr(), "-03:00");
    // With no ProxyHost in the configuration, the component gets an empty proxy host.
    EXPECT_EQ(c.WebServices().ProxyHost(), "");
    // A second call to Componente returns the same object, so references taken earlier stay valid.
    EXPECT_EQ(&emissor.Componente(), &nfe);  // made once
}

// Three configurations. With a host and a port, all three proxy fields are set, and the JSON
// number 3128 becomes the text "3128". Without a port, the port stays "". Without a host, nothing
// is applied, not even the user name.
TEST(Emissor, ProxyOnlyWithAHostAndItsPortOnlyAboveZero) {
    struct Caso {
        const char* json;
        const char *host, *porta, *usuario;
    };
    const Caso casos[] = {
        {R"({"ProxyHost": "proxy.loja", "ProxyPort": 3128, "ProxyUsername": "op"})", "proxy.loja", "3128", "op"},
        {R"({"ProxyHost": "proxy.loja", "ProxyUsername": "op"})", "proxy.loja", "", "op"},
        {R"({"ProxyPort": 3128, "ProxyUsername": "op"})", "", "", ""},
    };
    // Each case gets a fresh program folder and emitter, so no setting carries over from the case
    // before.
    for (const Caso& c : casos) {
        testing_app::ProgramFolder programa;
        programa.Config(c.json);
        TZarpelComponentsEmissorIbira emissor;
        const TWebServicesConf& ws = emissor.Componente().Configuracoes().WebServices();
        EXPECT_EQ(ws.ProxyHost(), c.host) << c.json;
        EXPECT_EQ(ws.ProxyPort(), c.porta) << c.json;
        EXPECT_EQ(ws.ProxyUser(), c.usuario) << c.json;
    }
}

// Shows the CSC following the environment. The company alone selects production. Each later
// Ambiente call picks that environment's id and code again, and a cloud company model replaces the
// UF and the CSCs.
TEST(Emissor, CompanyEnvironmentAndCscOfThatEnvironment) {
    testing_app::ProgramFolder programa;
    programa.Config("{}");
    TZarpelComponentsEmissorIbira emissor;
    // The reference is taken before any setting, and the later checks read through it, so the
    // setters change this same configuration object and do not replace it.
    const TConfiguracoesNFe& c = emissor.Componente().Configuracoes();
    // UF("PR") overrides the SP of EmpresaTeste on the returned model, and the UF reaches
    // WebServices.
    emissor.EmpresaLocal(EmpresaTeste().UF("PR"));
    EXPECT_EQ(c.WebServices().UF(), "PR");
    EXPECT_EQ(c.Geral().IdCSC(), "000002");  // production until told otherwise
    EXPECT_EQ(c.Geral().CSC(), "PRODUCAO-CSC");
    emissor.Ambiente(taHomologacao);
    EXPECT_EQ(c.WebServices().Ambiente(), TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(c.Geral().IdCSC(), "000001");
    EXPECT_EQ(c.Geral().CSC(), comptest::kCSC);
    emissor.Ambiente(taProducao);
    EXPECT_EQ(c.WebServices().Ambiente(), TIbiraTipoAmbiente::taProducao);
    EXPECT_EQ(c.Geral().IdCSC(), "000002");

    // The cloud model keeps its CSCs under cscHomologacao and cscProducao, and its UF under
    // endereco.
    vq::TVelquarineModeloEmpresa nuvem;
    nuvem.cscHomologacao().id("7").codigo("HOM");
    nuvem.cscProducao().id("8").codigo("PROD");
    nuvem.endereco().uf("MG");
    // The last Ambiente call chose production, so the cloud model's production pair applies: id
    // "8" becomes "000008" and the code is "PROD".
    emissor.Empresa(nuvem);
    EXPECT_EQ(c.WebServices().UF(), "MG");
    EXPECT_EQ(c.Geral().IdCSC(), "000008");
    EXPECT_EQ(c.Geral().CSC(), "PROD");
}

// Covers three certificate sources: a file, the cloud's base64 copy, and the machine's store. It
// also shows that a refused source leaves the earlier setting in place.
TEST(Emissor, CertificateSources) {
    testing_app::ProgramFolder programa;
    programa.Config("{}");
    TZarpelComponentsEmissorIbira emissor;
    const TCertificadosConf& c = emissor.Componente().Configuracoes().Certificados();

    // a file name that is no file, even a folder named like one
    plat::ForceDirectories(programa / "pasta.pfx");
    // A folder named like a PFX and a path that does not exist get the same refusal, naming the
    // path.
    for (const std::string& nome : {programa / "pasta.pfx", programa / "falta.pfx"})
        EXPECT_EQ(fakes::MessageOf([&] { emissor.CertificadoArquivo(nome, "x"); }),
                  "Certificado deve apontar para o arquivo (.pfx ou .cert), não para uma pasta: " + nome);
    // After both refusals no PFX is configured; a failed CertificadoArquivo sets nothing.
    EXPECT_EQ(c.ArquivoPFX(), "");

    // the cloud's copy: written beside the program for the owner alone, and used
    const std::string pfx = plat::ReadFileBytes(fakes::TestPki::Shared().Company().pfx);
    // The cloud sends the PFX as base64 with its password, as a company's certificate record would
    // carry them.
    vq::TVelquarineModeloInfoCertificado info;
    info.certificado(plat::Base64Encode(pfx)).password("senha-teste");
    // The company id is passed with braces. The expected path on the next line has none, so the
    // braces are stripped before the id becomes a file name.
    emissor.Certificado(info, "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}");
    const std::string arquivo = programa / "Certificados/6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B.pfx";
    EXPECT_EQ(emissor.CaminhoCertificado(), arquivo);
    // The file holds the decoded PFX bytes, written with mode 0600 and configured with the cloud's
    // password.
    EXPECT_EQ(plat::ReadFileBytes(arquivo), pfx);
    EXPECT_EQ(Modo(arquivo), 0600u);
    EXPECT_EQ(c.ArquivoPFX(), arquivo);
    EXPECT_EQ(c.Senha(), "senha-teste");
    // The CNPJ read back from the loaded certificate matches the test company's, which shows the
    // written file was actually opened and not merely named.
    EXPECT_EQ(emissor.Componente().SSL().CertCNPJ(), fakes::TestPki::kCompanyCnpj);
    // An id with path separators is refused before anything is written outside the Certificados
    // folder.
    EXPECT_NE(fakes::MessageOf([&] { emissor.Certificado(info, "../../etc/x"); }).find("Id de empresa inválido"),
              std::string::npos);

    // the machine's certificate store: the OpenSSL back end has none
    EXPECT_EQ(fakes::MessageOf([&] { emissor.CertificadoDoWindows("x"); }).rfind("\"SelecionarCertificado\" não suportado em: ", 0),
              0u);
    // The failed store selection left the cloud copy configured.
    EXPECT_EQ(c.ArquivoPFX(), arquivo);
}

// The note is sent first so the loopback authority knows it. A consult by key then returns no XML,
// only the status, reason, protocol and authorised key of the last answer.
TEST_F(EmissorTeste, AConsultByKeyBringsStatusAndProtocolButNoXml) {
    const std::string nota = comptest::Assinar(&sefaz, comptest::NotaComNumero(501));
    const std::string chave = app::servicos::ChaveDoXml(nota);
    ASSERT_TRUE(emissor.Transmitir(nota).Autorizada);
    const fakes::NotaSefaz naSefaz = *sefaz.Nota(chave);

    EXPECT_EQ(emissor.ConsultarChave(chave, ""), "");
    EXPECT_EQ(emissor.UltimoStatus(), 100);
    EXPECT_EQ(emissor.UltimoMotivo(), "Autorizado o uso da NF-e");
    // The protocol matches the one the authority recorded for that key.
    EXPECT_EQ(emissor.UltimoProtocolo(), naSefaz.nProt);
    EXPECT_EQ(emissor.UltimaChaveAutorizada(), chave);

    // Note 502 was never sent, so the authority answers 217. Digest validation is still on after
    // the consults.
    EXPECT_EQ(emissor.ConsultarChave(app::servicos::ChaveDoXml(comptest::NotaComNumero(502)), ""), "");
    EXPECT_EQ(emissor.UltimoStatus(), 217);
    EXPECT_TRUE(emissor.Componente().Configuracoes().Geral().ValidarDigest());
}

TEST_F(EmissorTeste, AConsultByXmlOfANoteAuthorisedLateGivesItsEnvelope) {
    const std::string nota = comptest::Assinar(&sefaz, comptest::NotaComNumero(503));
    const std::string chave = app::servicos::ChaveDoXml(nota);
    // A second authority already holds the note as authorised, with cStat 150, protocol and
    // receipt time, without it ever being sent.
    fakes::SefazAutorizadora tardia([&] {
        fakes::ConfiguracaoSefaz c;
        fakes::NotaSefaz n;
        n.chave = chave;
        n.nProt = "135240000000503";
        n.dhRecbto = "2024-05-21T09:00:00-03:00";
        n.cStat = 150;
        c.notas = {n};
        return c;
    }());
    // The services table is rewritten before "outro" is made, so that emitter reaches the second
    // authority.
    plat::WriteFileAtomic(programa / "IbiraNFeServicos.ini", tardia.SecaoTabelaServicos("SP", 'H'));
    TZarpelComponentsEmissorIbira outro;
    const fakes::IssuedCert& c = fakes::TestPki::Shared().Company();
    outro.EmpresaLocal(EmpresaTeste()).CertificadoArquivo(c.pfx, c.password).Ambiente(taHomologacao);

    // An empty key with the note's text makes this a consult by XML. The key consulted is read
    // from the note, as the check on UltimaChaveConsultada shows.
    const std::string xml = outro.ConsultarChave("", nota);
    EXPECT_EQ(outro.UltimoStatus(), 150);
    EXPECT_EQ(outro.UltimaChaveConsultada(), chave);
    // The returned text must carry a protocol for that very key; without one the assertion prints
    // the XML.
    const auto prot = app::servicos::ProtocoloAutorizacao(xml, chave);
    ASSERT_TRUE(prot) << xml;
    EXPECT_EQ(prot->nProt, "135240000000503");
    // The envelope embeds the NFe element exactly as it was signed, and xmlsec still verifies its
    // signature.
    EXPECT_NE(xml.find(comptest::ElementoNFe(nota)), std::string::npos);  // the note as it was signed
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(xml, &saida)) << saida;
}

// Runs three sends against one authority: authorised, then rejected by a scripted 704, then failed
// by a scripted HTTP 500.
TEST_F(EmissorTeste, TransmissionAuthorisedOrRejected) {
    const std::string nota = comptest::Assinar(&sefaz, comptest::NotaComNumero(504));
    const std::string chave = app::servicos::ChaveDoXml(nota);
    const TZarpelRetornoTransmissao ok = emissor.Transmitir(nota);
    EXPECT_TRUE(ok.Autorizada);
    EXPECT_EQ(ok.Status, 100);
    EXPECT_EQ(ok.ChaveAutorizada, chave);
    EXPECT_EQ(ok.Protocolo, sefaz.Nota(chave)->nProt);
    // The authority received the signed NFe element unchanged, and the authorised XML returned
    // holds the protocol for the note's own key.
    EXPECT_EQ(sefaz.Nota(chave)->nfe, comptest::ElementoNFe(nota));
    EXPECT_TRUE(app::servicos::XmlAutorizado(ok.XmlAutorizado, chave));
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(ok.XmlAutorizado, &saida)) << saida;
    EXPECT_EQ(emissor.UltimoStatus(), 100);

    // From here on the authority rejects with 704. A rejection is a result, not an exception: no
    // protocol or XML, and the status and reason are kept as the last ones.
    sefaz.RoteirizarAutorizacao({fakes::CenarioSefaz::RejeitarNota, 704, "Rejeição: NFC-e com Data-Hora de emissão atrasada"});
    const TZarpelRetornoTransmissao nao = emissor.Transmitir(comptest::Assinar(&sefaz, comptest::NotaComNumero(505)));
    EXPECT_FALSE(nao.Autorizada);
    EXPECT_EQ(nao.Status, 704);
    EXPECT_EQ(nao.Motivo, "Rejeição: NFC-e com Data-Hora de emissão atrasada");
    EXPECT_EQ(nao.Protocolo, "");
    EXPECT_EQ(nao.XmlAutorizado, "");
    EXPECT_EQ(emissor.UltimoStatus(), 704);

    // no answer at all is an error
    sefaz.RoteirizarAutorizacao({fakes::CenarioSefaz::Falha500});
    EXPECT_THROW(emissor.Transmitir(comptest::Assinar(&sefaz, comptest::NotaComNumero(506))), std::exception);
    // Digest validation stays on even after the exception.
    EXPECT_TRUE(emissor.Componente().Configuracoes().Geral().ValidarDigest());
}

// Step 1 reads a contingency XML once: the note read serves the consult by its XML and the
// send, also after consults by other keys that empty the component's notes; a text that is no
// XML raises where it is used.
TEST_F(EmissorTeste, ANoteReadOnceServesItsConsultAndItsSendAcrossConsultsByKey) {
    const std::string nota = comptest::Assinar(&sefaz, comptest::NotaComNumero(510));
    const std::string chave = app::servicos::ChaveDoXml(nota);
    // CarregarNota reads the note once and returns its key.
    EXPECT_EQ(emissor.CarregarNota(nota), chave);
    // A consult of the loaded note before it is sent returns no XML and status 217, and records
    // the note's key as the one consulted.
    EXPECT_EQ(emissor.ConsultarNotaCarregada(), "");
    EXPECT_EQ(emissor.UltimoStatus(), 217);
    EXPECT_EQ(emissor.UltimaChaveConsultada(), chave);
    // A consult by another key between the load and the send. The loaded note must still be the
    // one sent afterwards.
    EXPECT_EQ(emissor.ConsultarChave(app::servicos::ChaveDoXml(comptest::NotaComNumero(511)), ""), "");
    EXPECT_EQ(emissor.UltimoStatus(), 217);

    // The send uses the note read at load time and is authorised under its key.
    const TZarpelRetornoTransmissao r = emissor.TransmitirNotaCarregada();
    EXPECT_TRUE(r.Autorizada);
    EXPECT_EQ(r.ChaveAutorizada, chave);
    EXPECT_EQ(sefaz.Nota(chave)->nfe, comptest::ElementoNFe(nota));
    EXPECT_TRUE(app::servicos::XmlAutorizado(r.XmlAutorizado, chave));

    // A text that is not XML loads without an error and returns an empty key. The failure is
    // raised by each later use, consult or send.
    EXPECT_EQ(emissor.CarregarNota("<NFe><infNFe"), "");
    EXPECT_THROW(emissor.ConsultarNotaCarregada(), std::exception);
    EXPECT_THROW(emissor.TransmitirNotaCarregada(), std::exception);
    EXPECT_TRUE(emissor.Componente().Configuracoes().Geral().ValidarDigest());
}

// A note's text read from a file that cannot be read: each use of it raises the load's refusal
// naming the file, the parser's and the reader's alike; the same text from no file raises the
// reason alone.
TEST_F(EmissorTeste, EachUseOfANoteReadFromAFileRaisesItsRefusalNamingTheFile) {
    // The path only names the source in messages; nothing is read from it.
    const std::string arquivo = "/pasta/envio.xml";
    const struct {
        const char* nome;
        // recusa is the prefix the load adds when a file name is given; the reason itself is
        // whatever the first use raised.
        std::string texto, recusa;  // the refusal's words before the reason
    } casos[] = {
        {"the parser's", "<NFe><infNFe", "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: "},
        {"the reader's", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x/></NFe>",
         "A nota do arquivo \"" + arquivo + "\" não pôde ser lida: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto consultar = [&] { emissor.ConsultarNotaCarregada(); };
        const auto transmitir = [&] { emissor.TransmitirNotaCarregada(); };
        // Loaded without a file name, consult and send raise the same message, the bare reason.
        EXPECT_EQ(emissor.CarregarNota(c.texto), "");
        const std::string motivo = fakes::MessageOf<plat::Exception>(consultar);
        ASSERT_NE(motivo, "no error");
        EXPECT_EQ(fakes::MessageOf<plat::Exception>(transmitir), motivo);

        // Loaded again with the file name, both uses raise the prefix followed by that same
        // reason.
        EXPECT_EQ(emissor.CarregarNota(c.texto, arquivo), "");
        EXPECT_EQ(fakes::MessageOf<plat::Exception>(consultar), c.recusa + motivo);
        EXPECT_EQ(fakes::MessageOf<plat::Exception>(transmitir), c.recusa + motivo);
    }
    // No case sent anything to the authority.
    EXPECT_TRUE(sefaz.Requisicoes().empty());
}

// The tax authority's server certificate, with "SefazCABundle" naming the authorities it must
// chain to: the loopback authority's own is accepted; one for another name, or from another
// authority, is refused in the operator's words. Without the member nothing is checked, as
// before.
TEST(Emissor, TheAuthoritysServerIsCheckedAgainstTheConfiguredAuthorities) {
    fakes::TestPki& pki = fakes::TestPki::Shared();
    // A server certificate from the test CA, but for another host name.
    fakes::CertSpec outroNome;
    outroNome.subject = "/CN=outro.exemplo";
    outroNome.server = true;
    outroNome.altNames = {"DNS:outro.exemplo"};
    const fakes::IssuedCert doOutroNome = pki.Issue(outroNome);
    // A certificate whose name and IP match the loopback address but which is issued by another
    // CA.
    fakes::CertSpec outraAc;
    outraAc.subject = "/CN=127.0.0.1";
    outraAc.server = true;
    outraAc.altNames = {"IP:127.0.0.1", "DNS:localhost"};
    outraAc.strangerCa = true;
    const fakes::IssuedCert daOutraAc = pki.Issue(outraAc);

    struct Caso {
        const char* nome;
        const fakes::IssuedCert* servidor;  // nullptr: the authority's own (127.0.0.1, test CA)
        bool comBundle;
        const char* recusa;                 // nullptr: accepted
    };
    // With the bundle configured, only the authority's own certificate passes. Without it, both
    // wrong certificates are accepted and the consult gets its normal 217.
    const Caso casos[] = {
        {"its own, checked", nullptr, true, nullptr},
        {"another name, checked", &doOutroNome, true, "não é do endereço 127.0.0.1"},
        {"another authority, checked", &daOutraAc, true, "não foi emitido por uma autoridade certificadora de "},
        {"another name, unchecked", &doOutroNome, false, nullptr},
        {"another authority, unchecked", &daOutraAc, false, nullptr},
    };
    for (const Caso& c : casos) {
        testing_app::ProgramFolder programa;
        // The relative bundle name is resolved against the program folder, as the CABundle check
        // below expects.
        programa.Config(c.comBundle ? R"({"SefazCABundle": "sefaz-ca.pem"})" : "{}");  // from the program folder
        // The CA file is written even when it is not configured, so only the config member decides
        // whether the check happens.
        plat::WriteFileAtomic(programa / "sefaz-ca.pem", plat::ReadFileBytes(pki.CaCertPem()));
        fakes::ConfiguracaoSefaz conf;
        if (c.servidor) {
            conf.certPem = c.servidor->certPem;
            conf.keyPem = c.servidor->keyPem;
        }
        // The authority serves the chosen certificate, or its own when none is set.
        fakes::SefazAutorizadora sefaz(conf);
        plat::WriteFileAtomic(programa / "IbiraNFeServicos.ini", sefaz.SecaoTabelaServicos("SP", 'H'));
        TZarpelResourcesEsquemas::Config();
        const fakes::IssuedCert& empresa = pki.Company();
        TZarpelComponentsEmissorIbira emissor;
        emissor.EmpresaLocal(EmpresaTeste()).CertificadoArquivo(empresa.pfx, empresa.password).Ambiente(taHomologacao);
        EXPECT_EQ(emissor.Componente().Configuracoes().WebServices().CABundle(),
                  c.comBundle ? programa / "sefaz-ca.pem" : "")
            << c.nome;
        // Note 507 is never sent, so an accepted connection answers 217.
        const std::string chave = app::servicos::ChaveDoXml(comptest::NotaComNumero(507));
        if (!c.recusa) {
            EXPECT_NO_THROW(emissor.ConsultarChave(chave, "")) << c.nome;
            EXPECT_EQ(emissor.UltimoStatus(), 217) << c.nome;
            continue;
        }
        // A refusal combines a fixed prefix, the specific reason, and a warning that the server
        // may not be the authority's.
        const std::string m = fakes::MessageOf([&] { emissor.ConsultarChave(chave, ""); });
        EXPECT_NE(m.find(std::string("Certificado do servidor da SEFAZ recusado: ") + c.recusa), std::string::npos)
            << c.nome << ": " << m;
        EXPECT_NE(m.find("o servidor pode não ser o da SEFAZ."), std::string::npos) << m;
        // The refusal happens while the connection is made, before the authority records any
        // request.
        EXPECT_TRUE(sefaz.Requisicoes().empty()) << c.nome;  // nothing of the note reached it
    }
}

// ---- preparation ----

TEST(PrepararEmissor, FromTheCompanysPfxWithoutAskingTheCloud) {
    // The demo program has the company's PFX in the program folder.
    ProgramaPassos p;
    // Preparation reads the company from the local DAO. It finds the PFX, logs the path, and sets
    // the company's UF, the CSC and the environment given.
    auto emissor = PrepararEmissor(ProgramaPassos::IdEmpresa(), taProducao, p.controller->DAO(), p.controller->Components());
    const demo::Company& c = demo::Companies()[0];
    const TConfiguracoesNFe& conf = emissor->Componente().Configuracoes();
    EXPECT_EQ(conf.Certificados().ArquivoPFX(), demo::ProgramCertificateFile(p.demo.folder.Path(), c));
    EXPECT_TRUE(p.Logou("Certificado localizado automaticamente: " + conf.Certificados().ArquivoPFX() + ".")) << p.Log();
    EXPECT_EQ(conf.WebServices().UF(), c.uf);
    EXPECT_EQ(conf.WebServices().Ambiente(), TIbiraTipoAmbiente::taProducao);
    EXPECT_EQ(conf.Geral().CSC(), c.csc);
    // The cloud was not asked, since a local certificate was found.
    EXPECT_TRUE(p.qor.Requisicoes().empty());

    // An id absent from the local company table is refused with the table named.
    EXPECT_EQ(fakes::MessageOf([&] {
                  PrepararEmissor("00000000-0000-0000-0000-000000000000", taProducao, p.controller->DAO(),
                                  p.controller->Components());
              }),
              "Empresa não encontrada localmente em velquarine_empresa.");
}

TEST(PrepararEmissor, SaysOncePerRunThatTheAuthoritysCertificateIsNotChecked) {
    ProgramaPassos p;
    auto contar = [&] {
        return std::count(p.log.begin(), p.log.end(), std::string(kAvisoSefazSemVerificacao));
    };
    // Two preparations for two companies in one run log the warning about the missing bundle only
    // once.
    PrepararEmissor(ProgramaPassos::IdEmpresa(), taProducao, p.controller->DAO(), p.controller->Components());
    PrepararEmissor(ProgramaPassos::IdEmpresa(1), taProducao, p.controller->DAO(), p.controller->Components());
    EXPECT_EQ(contar(), 1) << p.Log();
    EXPECT_NE(std::string(kAvisoSefazSemVerificacao).find("\"SefazCABundle\" não informado"), std::string::npos);

    // with the authorities named, nothing to say, and the step reaches the authority
    const std::string config = plat::ReadFileBytes(p.demo.folder / "Velquarine_NFCe_Lantero.json");
    plat::WriteFileAtomic(p.demo.folder / "Velquarine_NFCe_Lantero.json",
                          "{\"SefazCABundle\": \"" + fakes::TestPki::Shared().CaCertPem() + "\", " + config.substr(1));
    // Drops the shared resources so the new controller reads the rewritten configuration and not
    // the one loaded earlier.
    TZarpelResources::ReleaseInstance();
    auto outra = TZarpelController::New();
    std::vector<std::string> linhas;
    outra->Components()->Log()->OnLog([&](const std::string& t) { linhas.push_back(t); });
    // An absolute bundle path is used as given. There is no warning, and the consult reaches the
    // authority through the check.
    auto emissor = PrepararEmissor(ProgramaPassos::IdEmpresa(), taProducao, outra->DAO(), outra->Components());
    EXPECT_EQ(emissor->Componente().Configuracoes().WebServices().CABundle(), fakes::TestPki::Shared().CaCertPem());
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), std::string(kAvisoSefazSemVerificacao)), 0);
    EXPECT_NO_THROW(emissor->ConsultarChave(app::servicos::ChaveDoXml(comptest::NotaComNumero(509)), ""));
}

// "SefazCABundle" naming a file that cannot serve as the authorities' file (missing, a folder,
// empty, text, DER, a key alone, a damaged PEM block) is found when the emitter is prepared: step
// 1 stops at its first note, as with a certificate that cannot be opened, with the file and why
// in Portuguese, and nothing reaches the authority. A PEM file holding the authority's chain lets
// the step through.
TEST(PrepararEmissor, AnUnusableAuthoritiesFileStopsStep1OnceNamingTheFileAndWhy) {
    ProgramaPassos p;
    const std::string pem = plat::ReadFileBytes(fakes::TestPki::Shared().CaCertPem());
    // Joins the base64 lines between the armour lines, so decoding them gives the certificate in
    // DER.
    std::string base64;  // the certificate's DER, as the PEM armour carries it
    for (const std::string& l : plat::Split(pem, '\n'))
        if (l.find("-----") == std::string::npos) base64 += plat::Trim(l);
    std::string danificado = pem;
    // A character ten positions past the first line break becomes '*', which is not base64, so the
    // armour stays but its body is damaged.
    danificado[danificado.find('\n') + 10] = '*';
    // Each writer captures its content by value, so the lambda stored in the case table still
    // holds it when called later.
    const auto escrever = [](std::string conteudo) {
        return [conteudo](const std::string& arquivo) { plat::WriteFileAtomic(arquivo, conteudo); };
    };
    struct Caso {
        const char* nome;
        std::function<void(const std::string&)> criar;
        const char* motivo;  // nullptr: usable
    };
    // "missing" writes nothing. "valid PEM" adds a comment line before the armour to show that
    // surrounding text is tolerated.
    const Caso casos[] = {
        {"missing", [](const std::string&) {}, "não encontrado"},
        {"folder", [](const std::string& a) { plat::ForceDirectories(a); }, "é uma pasta, não um arquivo"},
        {"empty", escrever(""), "vazio"},
        {"text", escrever("Autoridades da SEFAZ: pedir ao suporte.\r\n"),
         "sem certificado em formato PEM (\"-----BEGIN CERTIFICATE-----\")"},
        {"DER", escrever(plat::Base64Decode(base64)), "em formato DER (binário), não PEM"},
        {"key only", escrever(plat::ReadFileBytes(fakes::TestPki::Shared().Company().keyPem)),
         "com chave privada e nenhum certificado"},
        {"bad armour", escrever(danificado), "com um bloco PEM danificado (base64 inválido)"},
        {"valid PEM", escrever("# autoridades da SEFAZ\n" + pem), nullptr},
    };
    // The original configuration is read once, and each case rebuilds from it, so bundle members
    // do not pile up across cases.
    const std::string config = plat::ReadFileBytes(p.demo.folder / "Velquarine_NFCe_Lantero.json");
    const std::string pasta = fakes::NewScratchFolder("autoridades");
    int caso = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case writes its own numbered file, so a folder made by an earlier case is never
        // reused.
        const std::string arquivo = pasta + plat::Format("sefaz-ca-%d.pem", ++caso);
        c.criar(arquivo);
        plat::WriteFileAtomic(p.demo.folder / "Velquarine_NFCe_Lantero.json",
                              "{\"SefazCABundle\": \"" + arquivo + "\", " + config.substr(1));
        // The shared resources are released again so each case's controller reads that case's
        // bundle.
        TZarpelResources::ReleaseInstance();
        auto controller = TZarpelController::New();
        std::vector<std::string> log;
        controller->Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });
        auto servico = controller->Service()
                           ->TransmitirContingencia()
                           ->IdEmpresa(ProgramaPassos::IdEmpresa())
                           ->Ambiente(taProducao)
                           ->DataInicio(plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 1))
                           ->DataFim(plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 31));
        // Four pending notes are loaded for the demo month.
        ASSERT_EQ(servico->Carregar(), 4);
        // An unusable bundle does not throw out of Executar; the failure is reported in the log.
        EXPECT_NO_THROW(servico->Executar());
        std::string todas;
        std::vector<std::string> erros;
        for (const std::string& l : log) {
            todas += l + "\n";
            if (plat::StartsWith(l, "  Erro ao processar a nota ")) erros.push_back(l);
        }
        // The bundle is named, even if unusable, so the missing-bundle warning never appears.
        EXPECT_EQ(todas.find(kAvisoSefazSemVerificacao), std::string::npos) << todas;
        // A usable file lets every note through with no per-note error lines, and requests reach
        // the authority.
        if (!c.motivo) {
            EXPECT_TRUE(erros.empty()) << todas;
            EXPECT_NE(todas.find("Processamento concluído."), std::string::npos) << todas;
            EXPECT_FALSE(p.sefaz.Requisicoes().empty());
            continue;
        }
        // the one line that names the file and why
        EXPECT_TRUE(erros.empty()) << todas;
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2],
                  std::string("Processamento interrompido: não foi possível usar o arquivo das autoridades certificadoras "
                              "confiáveis da SEFAZ ") +
                      arquivo + " (" + c.motivo + "). As 3 nota(s) seguintes não foram tentadas.");
        // The file name appears in exactly one log line, so the failure is reported once, not per
        // note.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.find(arquivo) != std::string::npos; }),
                  1)
            << todas;
        // The summary counts the first note as the one with the error, and no request reached the
        // authority.
        EXPECT_EQ(log.back(), "0 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 3 não tentada(s).");
        EXPECT_TRUE(p.sefaz.Requisicoes().empty());
    }
}

TEST(PrepararEmissor, FromTheCloudsCopyWhenThereIsNoPfxAndStep1RunsWithIt) {
    const demo::Company& c = demo::Companies()[0];
    ProgramaPassos p;
    const std::string id = ProgramaPassos::IdEmpresa();
    // Removes the program-folder PFX so preparation has to fall back to the cloud.
    ASSERT_TRUE(plat::DeleteFileIfExists(demo::ProgramCertificateFile(p.demo.folder.Path(), c)));
    const std::string pfx = plat::ReadFileBytes(demo::CertificateFile(p.demo.folder.Path(), c));
    // The cloud record carries only what preparation needs here: name, UF and production CSC.
    p.qor.AdicionarEmpresa({{"_id", id},
                            {"nome", c.nome},
                            {"endereco", {{"uf", c.uf}}},
                            {"cscProducao", {{"id", c.cscId}, {"codigo", c.csc}}}});
    // The cloud's certificate is the company's PFX in base64 with its password.
    p.qor.DefinirCertificado(id, {{"password", c.certificatePassword}, {"certificado", plat::Base64Encode(pfx)}});

    auto servico = p.controller->Service()->TransmitirContingencia();
    servico->IdEmpresa(id)->Ambiente(taProducao)->DataInicio(plat::EncodeDate(2026, 3, 1))->DataFim(plat::EncodeDate(2026, 3, 31));
    servico->Executar();
    EXPECT_TRUE(p.Logou("Certificado não encontrado em " + demo::ProgramCertificateFile(p.demo.folder.Path(), c) +
                        ". Consultando empresa no QOR."))
        << p.Log();
    // The copy is written as Certificados/<id>.pfx under the program folder, with owner-only mode,
    // and step 1 then sends all four notes with it.
    const std::string arquivo = p.demo.folder / ("Certificados/" + id + ".pfx");
    EXPECT_EQ(plat::ReadFileBytes(arquivo), pfx);
    EXPECT_EQ(Modo(arquivo), 0600u);
    EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();
    EXPECT_EQ(p.sefaz.Notas().size(), 4u);
}

TEST(PrepararEmissor, ACompanyTheCloudDoesNotKnowEndsTheRunAndTheNotesStayLoaded) {
    const demo::Company& c = demo::Companies()[0];
    ProgramaPassos p;
    // Without the PFX, and with a cloud that does not know the company, preparation falls back to
    // the machine's store.
    ASSERT_TRUE(plat::DeleteFileIfExists(demo::ProgramCertificateFile(p.demo.folder.Path(), c)));
    auto servico = p.controller->Service()->TransmitirContingencia();
    servico->IdEmpresa(ProgramaPassos::IdEmpresa())
        ->Ambiente(taProducao)
        ->DataInicio(plat::EncodeDate(2026, 3, 1))
        ->DataFim(plat::EncodeDate(2026, 3, 31));
    // The notes are loaded before Executar, and the failure of preparation leaves them loaded.
    EXPECT_EQ(servico->Carregar(), 4);
    const std::string m = fakes::MessageOf([&] { servico->Executar(); });
    // The run ends with the store's "not supported" error from the OpenSSL back end.
    EXPECT_EQ(m.rfind("\"SelecionarCertificado\" não suportado em: ", 0), 0u) << m;
    EXPECT_TRUE(p.Logou("Empresa não encontrada no QOR. Selecionando certificado instalado na máquina.")) << p.Log();
    // dynamic_cast to a reference throws std::bad_cast if the service is not the concrete type.
    // The cast is needed to reach Notas.
    EXPECT_EQ(dynamic_cast<TZarpelServiceTransmitirContingencia&>(*servico).Notas().size(), 4u);

    // any other cloud failure passes on as it is
    p.qor.RoteirizarErro("GET", "", 500, "Erro interno do QOR");
    EXPECT_EQ(fakes::MessageOf([&] { servico->Executar(); }), "Erro interno do QOR");
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());
}

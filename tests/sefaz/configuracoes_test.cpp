// The emitter component's settings: defaults, setter rules, the facade kept in step, the
// INI keys, and the state abbreviation that never silently falls back to another state.
#include <gtest/gtest.h>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "fakes/process.h"
#include "platform/files.h"
#include "sefaz/component/dfe_exception.h"

using comptest::Erro;

// Builds a component with no setting touched and checks each group's starting value. The numeric
// getters (FormaEmissaoCodigo, ModeloDFCodigo, UFCodigo, AmbienteCodigo) are checked next to their
// enums, so a change to either side of a mapping fails here.
TEST(Configuracoes, DefaultsOfEveryGroup) {
    TIbiraNFe nfe;
    const TConfiguracoesNFe& c = nfe.Configuracoes();
    EXPECT_EQ(c.SessaoIni(), "NFe");
    EXPECT_EQ(c.WebServices().ResourceName(), "IbiraNFeServicos");
    EXPECT_EQ(c.Geral().SSLLib(), TSSLLib::libNone);
    EXPECT_EQ(c.Geral().FormaEmissao(), TIbiraTipoEmissao::teNormal);
    EXPECT_EQ(c.Geral().FormaEmissaoCodigo(), 1);
    EXPECT_TRUE(c.Geral().Salvar());
    EXPECT_TRUE(c.Geral().ExibirErroSchema());
    EXPECT_EQ(c.Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    EXPECT_TRUE(c.Geral().RetirarAcentos());
    EXPECT_TRUE(c.Geral().RetirarEspacos());
    EXPECT_FALSE(c.Geral().IdentarXML());
    EXPECT_TRUE(c.Geral().ValidarDigest());
    EXPECT_EQ(c.Geral().ModeloDF(), TpcnModeloDF::moNFe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
    EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve400);
    EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr200);
    EXPECT_TRUE(c.Geral().CamposFatObrigatorios());
    EXPECT_EQ(c.Geral().ForcarGerarTagRejeicao938(), TForcarGeracaoTag::fgtNunca);
    EXPECT_EQ(c.WebServices().SSLType(), TSSLType::LT_TLSv1_2);
    EXPECT_EQ(c.WebServices().TimeOut(), 5000);
    EXPECT_EQ(c.WebServices().UF(), "SP");
    EXPECT_EQ(c.WebServices().UFCodigo(), 35);
    EXPECT_EQ(c.WebServices().Ambiente(), TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(c.WebServices().AmbienteCodigo(), 2);
    EXPECT_EQ(c.WebServices().Tentativas(), 5);
    EXPECT_EQ(c.WebServices().IntervaloTentativas(), 1000u);
    EXPECT_EQ(c.WebServices().QuebradeLinha(), "|");
    EXPECT_EQ(c.WebServices().TimeZoneConf().ModoDeteccao(), TTimeZoneModoDeteccao::tzSistema);
    EXPECT_TRUE(c.Certificados().VerificarValidade());
    EXPECT_TRUE(c.Arquivos().Salvar());
    // The three file defaults are built on plat::ProgramFolder(), so the expected strings are
    // built the same way. The two folders end with a slash; IniServicos names a file.
    EXPECT_EQ(c.Arquivos().PathSalvar(), plat::ProgramFolder() + "Docs/");
    EXPECT_EQ(c.Arquivos().PathSchemas(), plat::ProgramFolder() + "Schemas/");
    EXPECT_EQ(c.Arquivos().IniServicos(), plat::ProgramFolder() + "IbiraNFeServicos.ini");
    EXPECT_EQ(c.RespTec().IdCSRT(), 0);
    // A configuration of its own reads empty paths as empty.
    TConfiguracoesNFe solta;
    // The component's configuration reports program-folder paths, but a TConfiguracoesNFe built on
    // its own reports an empty schema path. Code that reads PathSchemas must therefore cope with
    // "".
    EXPECT_EQ(solta.Arquivos().PathSchemas(), "");
}

// The UF setter trims the text, upper-cases it and updates the numeric code at once. It accepts
// any text; an unknown state is refused later, by VerificarUF and by the service lookup.
TEST(Configuracoes, StateIsTrimmedAndUpperCasedAndAnUnknownOneIsRefusedWhereItCounts) {
    TIbiraNFe nfe;
    TWebServicesConf& ws = nfe.Configuracoes().WebServices();
    ws.UF(" rs ");
    EXPECT_EQ(ws.UF(), "RS");
    EXPECT_EQ(ws.UFCodigo(), 43);
    ws.UF("sc");
    EXPECT_EQ(ws.UF(), "SC");
    EXPECT_EQ(ws.UFCodigo(), 42);
    // Erro runs the call and returns the message of the component exception it raises, so "no
    // error" means SC passed.
    EXPECT_EQ(Erro([&] { ws.VerificarUF(); }), "no error");
    // The setter stays lenient, but the previous state (SC) does not stay in force.
    ws.UF("xx");
    EXPECT_EQ(ws.UF(), "XX");
    // The code drops to 0 for "XX" instead of keeping SC's 42, so nothing downstream can go on
    // using the earlier state's code.
    EXPECT_EQ(ws.UFCodigo(), 0);
    EXPECT_EQ(Erro([&] { ws.VerificarUF(); }), "UF \"XX\" desconhecida: informe a sigla de um dos 27 estados");
    double versao = 0;
    std::string url, servico, acao;
    // LerServicoDeParams refuses the unknown state with the same message as VerificarUF, so the
    // check also guards the address lookup and not only explicit VerificarUF calls.
    EXPECT_EQ(Erro([&] { nfe.LerServicoDeParams(TLayOut::LayNfeAutorizacao, versao, url, servico, acao); }),
              "UF \"XX\" desconhecida: informe a sigla de um dos 27 estados");
    ws.UF("");
    // An empty state gets its own message, separate from the unknown-state one.
    EXPECT_EQ(Erro([&] { ws.VerificarUF(); }), "UF não pode ser vazia");
    ws.UF("PE");
    // A valid state set after an invalid one brings back a real code: PE gives 26.
    EXPECT_EQ(ws.UFCodigo(), 26);
}

TEST(Configuracoes, GeneralSettingRules) {
    TIbiraNFe nfe;
    TGeralConfNFe& g = nfe.Configuracoes().Geral();
    // Pairs of input and stored IdCSC. The stored id is always six digits: "1" is zero-padded to
    // "000001", "1234567" is cut to "123456", " 42" is trimmed and padded to "000042", and text
    // with no digits becomes "000000".
    const struct {
        const char* dado;
        const char* guardado;
    } ids[] = {{"1", "000001"}, {"000002", "000002"}, {"abc", "000000"}, {"1234567", "123456"}, {" 42", "000042"}};
    // The setter returns the group, so IdCSC(x).IdCSC() reads back in one expression; the streamed
    // input names the failing case.
    for (const auto& c : ids) EXPECT_EQ(g.IdCSC(c.dado).IdCSC(), c.guardado) << c.dado;
    // The CSC is trimmed at both ends; inner characters such as the hyphen are kept.
    g.CSC("  A1B2-C3  ");
    EXPECT_EQ(g.CSC(), "A1B2-C3");
    g.ModeloDF(TpcnModeloDF::moNFCe);
    EXPECT_EQ(g.ModeloDFCodigo(), 65);
    // teOffLine maps to issuing form 9, the same form NotaContingencia writes into tpEmis.
    g.FormaEmissao(TIbiraTipoEmissao::teOffLine);
    EXPECT_EQ(g.FormaEmissaoCodigo(), 9);
    // A format with no marker falls back to kFormatoAlertaPadrao. "só %MSG%" is kept as given,
    // accent included, and an empty format also falls back.
    g.FormatoAlerta("sem marcador");
    EXPECT_EQ(g.FormatoAlerta(), TGeralConf::kFormatoAlertaPadrao);
    g.FormatoAlerta("só %MSG%");
    EXPECT_EQ(g.FormatoAlerta(), "só %MSG%");
    g.FormatoAlerta("");
    EXPECT_EQ(g.FormatoAlerta(), TGeralConf::kFormatoAlertaPadrao);
}

// The crypto, HTTP and signing back ends can be set together through SSLLib or one by one, and
// each choice is written through to nfe.SSL(). SSLLib reads libOpenSSL only for the full
// OpenSSL/libxml2 trio and libCustom for a partial one.
TEST(Configuracoes, BackEndSetAndTheFacadeInStep) {
    TIbiraNFe nfe;
    TGeralConf& g = nfe.Configuracoes().Geral();
    g.SSLCryptLib(TSSLCryptLib::cryOpenSSL);
    // Only the crypto library is chosen, so the trio matches no named set and SSLLib reads
    // libCustom.
    EXPECT_EQ(g.SSLLib(), TSSLLib::libCustom);
    g.SSLHttpLib(TSSLHttpLib::httpOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    // Adding HTTP through OpenSSL and signing through libxml2 completes the trio that SSLLib
    // reports as libOpenSSL.
    EXPECT_EQ(g.SSLLib(), TSSLLib::libOpenSSL);
    EXPECT_EQ(nfe.SSL().SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(nfe.SSL().SSLHttpLib(), TSSLHttpLib::httpOpenSSL);
    EXPECT_EQ(nfe.SSL().SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    // Setting libCustom leaves the individual choices as they are (crypto stays OpenSSL). libNone
    // clears them, as the facade's HTTP library shows.
    g.SSLLib(TSSLLib::libCustom);
    EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libCustom);
    g.SSLLib(TSSLLib::libNone);
    EXPECT_EQ(nfe.SSL().SSLHttpLib(), TSSLHttpLib::httpNone);
    // A back end the facade refuses is not stored.
    EXPECT_NE(Erro([&] { g.SSLCryptLib(TSSLCryptLib::cryCapicom); }), "no error");
    EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryNone);

    TWebServicesConf& ws = nfe.Configuracoes().WebServices();
    // Each web-services setter forwards its value to nfe.SSL(), so the facade sees the time-out,
    // TLS type and proxy with no separate step.
    ws.TimeOut(20000).TimeOutPorThread(true).SSLType(TSSLType::LT_all);
    ws.ProxyHost("proxy.local").ProxyPort("3128").ProxyUser("usuario").ProxyPass("segredo");
    EXPECT_EQ(nfe.SSL().TimeOut(), 20000);
    EXPECT_TRUE(nfe.SSL().TimeOutPorThread());
    EXPECT_EQ(nfe.SSL().SSLType(), TSSLType::LT_all);
    EXPECT_EQ(nfe.SSL().ProxyHost(), "proxy.local");
    EXPECT_EQ(nfe.SSL().ProxyPort(), "3128");
    EXPECT_EQ(nfe.SSL().ProxyUser(), "usuario");
    EXPECT_EQ(nfe.SSL().ProxyPass(), "segredo");
    // A retry count of 0 or -3 reads back as 5, the default.
    ws.Tentativas(0);
    EXPECT_EQ(ws.Tentativas(), 5);
    ws.Tentativas(-3);
    EXPECT_EQ(ws.Tentativas(), 5);
    // IntervaloTentativas keeps any positive value, even 1001, and maps 0 to 1000, the default
    // seen in the defaults test.
    for (auto [dado, guardado] : {std::pair{1000u, 1000u}, {1001u, 1001u}, {0u, 1000u}})
        EXPECT_EQ(ws.IntervaloTentativas(dado).IntervaloTentativas(), guardado);

    TCertificadosConf& cert = nfe.Configuracoes().Certificados();
    // Every space is removed from the serial number, not only the outer ones, and the result is
    // upper-cased before it reaches the facade.
    cert.NumeroSerie(" ab 12 cd ");
    EXPECT_EQ(cert.NumeroSerie(), "AB12CD");
    EXPECT_EQ(nfe.SSL().NumeroSerie(), "AB12CD");
    // The password reaches the facade byte for byte, accents included, and so does the PFX path.
    cert.ArquivoPFX("/tmp/empresa.pfx").Senha("senha-ç");
    EXPECT_EQ(cert.Senha(), "senha-ç");
    EXPECT_EQ(nfe.SSL().Senha(), "senha-ç");
    EXPECT_EQ(nfe.SSL().ArquivoPFX(), "/tmp/empresa.pfx");
}

// Day separation implies month separation: turning day on turns month on, and turning month off
// turns day off.
TEST(Configuracoes, FileSettingRules) {
    TIbiraNFe nfe;
    TArquivosConfNFe& a = nfe.Configuracoes().Arquivos();
    a.SepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    a.SepararPorMes(false);
    EXPECT_FALSE(a.SepararPorDia());
    // PathSchemas trims the path and appends the trailing slash.
    a.PathSchemas("  /opt/esquemas  ");
    EXPECT_EQ(a.PathSchemas(), "/opt/esquemas/");

    const std::string base = fakes::NewScratchFolder("docs");
    a.PathNFe(base);
    a.SepararPorCNPJ(true).SepararPorModelo(true).SepararPorAno(true).SepararPorMes(true);
    // With all four separations on, GetPathNFe returns base, then the CNPJ with its punctuation
    // removed, then "NFCe" for model 65, then the year and the two-digit month. It also creates
    // the folder, as the next check shows.
    const std::string pasta =
        a.GetPathNFe(plat::EncodeDateTime(2024, 5, 20, 10, 0, 0, 0), "11.222.333/0001-81", "", 65);
    EXPECT_EQ(pasta, base + "11222333000181/NFCe/2024/05");
    EXPECT_TRUE(plat::DirectoryExists(pasta));
}

// Writes a full configuration into an in-memory INI, checks a sample of raw keys, then reads the
// INI into a second component. Last, it checks that a bad enum value either raises or, with
// LerIni's second argument false, is passed over.
TEST(Configuracoes, IniKeysRoundTrip) {
    TIbiraNFe origem;
    TConfiguracoesNFe& c = origem.Configuracoes();
    c.Geral().SSLLib(TSSLLib::libOpenSSL);
    c.Geral().ModeloDF(TpcnModeloDF::moNFCe).IdCSC("7").CSC("CSC-SECRETO").Salvar(false);
    c.Geral().ForcarGerarTagRejeicao938(TForcarGeracaoTag::fgtSempre);
    c.WebServices().UF("mg").Ambiente(TIbiraTipoAmbiente::taProducao).TimeOut(20000).Salvar(true);
    c.WebServices().ProxyHost("proxy").ProxyPass("senha do proxy");
    c.WebServices().TimeZoneConf().ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr("-03:00");
    c.Certificados().ArquivoPFX("/certs/empresa.pfx").Senha("senha do certificado");
    c.Arquivos().SalvarEvento(true);
    c.Arquivos().PathSchemas("/esquemas");
    c.RespTec().IdCSRT(3).CSRT("CSRT");
    plat::MemIniFile ini;
    c.GravarIni(ini);
    // Keys are split by section (DFe, NFe, Proxy), and the UF is stored upper-cased although "mg"
    // was given.
    EXPECT_EQ(ini.ReadString("DFe", "UF", ""), "MG");
    // The crypto library is stored as its enum number: libOpenSSL wrote "1".
    EXPECT_EQ(ini.ReadString("DFe", "SSLCryptLib", ""), "1");
    // The two Salvar flags go to separate keys, SalvarGer and SalvarWS, written as "0" and "1".
    EXPECT_EQ(ini.ReadString("NFe", "SalvarGer", ""), "0");
    EXPECT_EQ(ini.ReadString("NFe", "SalvarWS", ""), "1");
    // ForcarGerarTagRejeicao938 is stored under the key TagNT2018005; fgtSempre is written as "3".
    EXPECT_EQ(ini.ReadString("NFe", "TagNT2018005", ""), "3");
    EXPECT_EQ(ini.ReadString("NFe", "Timeout", ""), "20000");
    // The schema path is written in its normalised form, with the trailing slash added.
    EXPECT_EQ(ini.ReadString("NFe", "PathSchemas", ""), "/esquemas/");
    EXPECT_EQ(ini.ReadString("Proxy", "Servidor", ""), "proxy");
    EXPECT_NE(ini.ReadString("Proxy", "Senha", ""), "senha do proxy");  // scrambled with the host

    TIbiraNFe destino;
    // LerIni passes values through the same setters, so the second component's facade also gets
    // the time-out and PFX path, as the last two checks show.
    destino.Configuracoes().LerIni(ini);
    const TConfiguracoesNFe& d = destino.Configuracoes();
    EXPECT_EQ(d.Geral().SSLLib(), TSSLLib::libOpenSSL);
    EXPECT_EQ(d.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(d.Geral().IdCSC(), "000007");
    EXPECT_EQ(d.Geral().CSC(), "CSC-SECRETO");
    // "MG" is read back as code 31.
    EXPECT_EQ(d.WebServices().UFCodigo(), 31);
    EXPECT_EQ(d.WebServices().Ambiente(), TIbiraTipoAmbiente::taProducao);
    // The proxy password, scrambled in the file, comes back as the original text.
    EXPECT_EQ(d.WebServices().ProxyPass(), "senha do proxy");
    EXPECT_EQ(d.WebServices().TimeZoneConf().TimeZoneStr(), "-03:00");
    EXPECT_EQ(d.Certificados().Senha(), "senha do certificado");
    EXPECT_TRUE(d.Arquivos().SalvarEvento());
    EXPECT_EQ(d.RespTec().CSRT(), "CSRT");
    EXPECT_EQ(destino.SSL().TimeOut(), 20000);
    EXPECT_EQ(destino.SSL().ArquivoPFX(), "/certs/empresa.pfx");

    plat::MemIniFile ruim;
    // Ambiente holds 5; a plain LerIni raises EIbiraConversaoEnumeradoException naming the value
    // and the enum.
    ruim.WriteInteger("NFe", "Ambiente", 5);
    TIbiraNFe outro;
    EXPECT_EQ(fakes::MessageOf<EIbiraConversaoEnumeradoException>([&] { outro.Configuracoes().LerIni(ruim); }),
              "5 não é valor válido para TIbiraTipoAmbiente");
    // With false as the second argument the bad value raises nothing, and Ambiente keeps its
    // homologation default.
    outro.Configuracoes().LerIni(ruim, false);
    EXPECT_EQ(outro.Configuracoes().WebServices().Ambiente(), TIbiraTipoAmbiente::taHomologacao);
}

// LerParams refuses a missing file with its path in the message. A file that exists is split into
// lines and kept as Params.
TEST(Configuracoes, ParamsFileAndAssign) {
    TIbiraNFe nfe;
    EXPECT_EQ(Erro([&] { nfe.Configuracoes().LerParams("/nao/existe.ini"); }),
              "Arquivo de Parâmetro não encontrado: /nao/existe.ini");
    const std::string arquivo = fakes::NewScratchFolder("params") + "tabela.ini";
    // The file is written with CRLF endings, so the check shows the lines come back without the
    // carriage return.
    plat::WriteFileAtomic(arquivo, "[NFCe_SP_H]\r\nNfeAutorizacao_4.00=https://a\r\n");
    nfe.Configuracoes().LerParams(arquivo);
    EXPECT_EQ(nfe.Configuracoes().WebServices().Params(),
              (std::vector<std::string>{"[NFCe_SP_H]", "NfeAutorizacao_4.00=https://a"}));

    TIbiraNFe copia;
    nfe.Configuracoes().WebServices().TimeOut(12345).UF("BA");
    nfe.Configuracoes().Geral().CSC("X").ModeloDF(TpcnModeloDF::moNFCe);
    // Assign copies through the setters. The copy's facade gets the time-out, the UF code is
    // derived again (BA gives 29), and the services table comes along with its two lines.
    copia.Configuracoes().Assign(nfe.Configuracoes());
    EXPECT_EQ(copia.SSL().TimeOut(), 12345);  // copied through the setter
    EXPECT_EQ(copia.Configuracoes().WebServices().UFCodigo(), 29);
    EXPECT_EQ(copia.Configuracoes().Geral().CSC(), "X");
    EXPECT_EQ(copia.Configuracoes().WebServices().Params().size(), 2u);
}

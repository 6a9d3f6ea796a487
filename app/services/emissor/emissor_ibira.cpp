/*
 * Wraps one lazily built NF-e component, configured for NFC-e 4.00 in homologation. It adds
 * setters for the environment, the company (CSC pairs and UF) and the certificate, plus operations
 * to consult and transmit a note. A loaded note is kept in FNotaCarregada, outside the component.
 * NotaEmUso moves it into the component for one consultation or transmission and takes it back
 * afterwards, and answers are cached in the FUltimo fields. CarregarNota must run before
 * ConsultarNotaCarregada or TransmitirNotaCarregada; Transmitir and ConsultarChave with XML do
 * both.
 */
#include "app/services/emissor/emissor_ibira.h"

#include <algorithm>

#include "core/configuration.h"
#include "app/schemas.h"
#include "nfe/xml/tamanho_xml.h"
#include "platform/base64.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_componente.h"
#include "sefaz/component/nfe_notas_fiscais.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/nfe_recepcao.h"
#include "sefaz/services/nfe_web_services.h"

namespace {

// The digest check of the component is off while the authority is asked, on again after,
// whatever happened.
class SemValidarDigest {
public:
    // The destructor sets true rather than restoring an earlier value. Each guard in this file
    // lives alone in its method's scope, and none is nested inside another.
    explicit SemValidarDigest(TIbiraNFe& nfe) : nfe_(nfe) { nfe_.Configuracoes().Geral().ValidarDigest(false); }
    ~SemValidarDigest() { nfe_.Configuracoes().Geral().ValidarDigest(true); }
    SemValidarDigest(const SemValidarDigest&) = delete;
    SemValidarDigest& operator=(const SemValidarDigest&) = delete;

private:
    TIbiraNFe& nfe_;
};

// A company id as part of a file name: a GUID text, braces dropped.
std::string IdParaArquivo(std::string_view idEmpresa) {
    // Braces are dropped anywhere in the text, so "{A1-B2}" becomes "A1-B2".
    std::string id;
    for (char c : idEmpresa)
        if (c != '{' && c != '}') id += c;
    // Only ASCII letters, digits and "-" are accepted, so the id can add no separator or dot and
    // the file stays in the Certificados folder. An id that is empty after stripping, such as
    // "{}", raises.
    const bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!ok) throw plat::Exception(plat::Format("Id de empresa inválido para o arquivo do certificado: \"%s\".",
                                                std::string(idEmpresa)));
    return id;
}

}  // namespace

TZarpelComponentsEmissorIbira::TZarpelComponentsEmissorIbira() = default;
TZarpelComponentsEmissorIbira::~TZarpelComponentsEmissorIbira() = default;

TIbiraNFe& TZarpelComponentsEmissorIbira::Componente() {
    // The component is configured once; later calls return it with whatever the setters have
    // changed since.
    if (FIbira) return *FIbira;
    auto nfe = std::make_unique<TIbiraNFe>();
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().Salvar(false);
    conf.Geral().ExibirErroSchema(true);
    conf.Geral().RetirarAcentos(true);
    conf.Geral().FormaEmissao(TIbiraTipoEmissao::teNormal);
    conf.Geral().ModeloDF(TpcnModeloDF::moNFCe);
    conf.Geral().VersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().SSLLib(TSSLLib::libOpenSSL);
    conf.Geral().SSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SSLHttpLib(TSSLHttpLib::httpOpenSSL);
    conf.Geral().SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    conf.WebServices().SSLType(TSSLType::LT_all);  // handed on to the facade: any TLS version the server accepts
    conf.Arquivos().SepararPorCNPJ(false).SepararPorModelo(false).SepararPorIE(false).SepararPorAno(false);
    conf.Arquivos().SepararPorMes(false).SepararPorDia(false);
    conf.Arquivos().Salvar(false);
    conf.Arquivos().SalvarEvento(false);
    // The schema folder is created before its path is handed to the component.
    const std::string esquemas = TZarpelResourcesEsquemas::Folder();
    plat::ForceDirectories(esquemas);
    conf.Arquivos().PathSchemas(esquemas);
    conf.WebServices().Visualizar(false).Salvar(false).AjustaAguardaConsultaRet(false);
    conf.WebServices().TimeOut(20000);
    conf.WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);
    // The offset is fixed at "-03:00" instead of being detected from the machine.
    conf.WebServices().TimeZoneConf().ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr("-03:00");

    const TZarpelResources& config = TZarpelResources::GetInstance();
    // The proxy is set only when a host is configured. The port is passed as text and only when it
    // is positive.
    if (!config.ProxyHost().empty()) {
        conf.WebServices().ProxyHost(config.ProxyHost());
        if (config.ProxyPort() > 0) conf.WebServices().ProxyPort(std::to_string(config.ProxyPort()));
        conf.WebServices().ProxyUser(config.ProxyUsername());
        conf.WebServices().ProxyPass(config.ProxyPassword());
    }
    // the tax authority's server is checked against the configured authorities, when named
    conf.WebServices().CABundle(config.SefazCABundlePath());
    // The component is stored only after every setting succeeds. If a step throws, such as
    // creating the schema folder, FIbira stays null and the next call builds the component again.
    FIbira = std::move(nfe);
    return *FIbira;
}

void TZarpelComponentsEmissorIbira::AplicarCSC() {
    TGeralConfNFe& geral = Componente().Configuracoes().Geral();
    // Any environment other than taProducao uses the homologation pair. Ambiente and both company
    // setters all call this, so the result is the same in either call order.
    if (FAmbiente == taProducao)
        geral.IdCSC(FCscProdId).CSC(FCscProdCodigo);
    else
        geral.IdCSC(FCscHomId).CSC(FCscHomCodigo);
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::Ambiente(TNFCeAmbiente value) {
    FAmbiente = value;
    Componente().Configuracoes().WebServices().Ambiente(value == taProducao ? TIbiraTipoAmbiente::taProducao
                                                                            : TIbiraTipoAmbiente::taHomologacao);
    AplicarCSC();
    return *this;
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::Empresa(const vq::TVelquarineModeloEmpresa& empresa) {
    FCscHomId = empresa.cscHomologacao().id();
    FCscHomCodigo = empresa.cscHomologacao().codigo();
    FCscProdId = empresa.cscProducao().id();
    FCscProdCodigo = empresa.cscProducao().codigo();
    // The UF for the web services comes from the company's address.
    Componente().Configuracoes().WebServices().UF(empresa.endereco().uf());
    AplicarCSC();
    return *this;
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::EmpresaLocal(const TZarpelModeloEmpresa& empresa) {
    FCscHomId = empresa.CscHomId();
    FCscHomCodigo = empresa.CscHomCodigo();
    FCscProdId = empresa.CscProdId();
    FCscProdCodigo = empresa.CscProdCodigo();
    Componente().Configuracoes().WebServices().UF(empresa.UF());
    AplicarCSC();
    return *this;
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::Certificado(const vq::TVelquarineModeloInfoCertificado& info,
                                                                         std::string_view idEmpresa) {
    const std::string pasta = TZarpelResources::AppPath() + plat::NativePath("Certificados\\");
    const std::string arquivo = pasta + IdParaArquivo(idEmpresa) + ".pfx";
    plat::ForceDirectories(pasta);
    // a private key: readable by its owner alone
    plat::WriteFileAtomic(arquivo, plat::Base64Decode(info.certificado()), plat::FileAccess::OwnerOnly);
    FCaminhoCertificado = arquivo;
    TIbiraNFe& nfe = Componente();
    // The serial number is cleared so that the file is the certificate in use;
    // CertificadoDoWindows does the reverse. All three certificate setters then call
    // DescarregarCertificado.
    nfe.Configuracoes().Certificados().NumeroSerie("").ArquivoPFX(arquivo).Senha(info.password());
    nfe.SSL().DescarregarCertificado();
    return *this;
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::CertificadoArquivo(const std::string& arquivo,
                                                                                const std::string& senha) {
    if (!plat::FileExists(arquivo))
        throw plat::Exception(
            plat::Format("Certificado deve apontar para o arquivo (.pfx ou .cert), não para uma pasta: %s", arquivo));
    TIbiraNFe& nfe = Componente();
    nfe.Configuracoes().Certificados().NumeroSerie("").ArquivoPFX(arquivo).Senha(senha);
    nfe.SSL().DescarregarCertificado();
    return *this;
}

TZarpelComponentsEmissorIbira& TZarpelComponentsEmissorIbira::CertificadoDoWindows(const std::string& senha) {
    TIbiraNFe& nfe = Componente();
    // The serial number comes from SelecionarCertificado; the PFX path is cleared so the serial is
    // what is used.
    const std::string serie = nfe.SSL().SelecionarCertificado();
    nfe.Configuracoes().Certificados().ArquivoPFX("").NumeroSerie(serie).Senha(senha);
    nfe.SSL().DescarregarCertificado();
    return *this;
}

class TZarpelComponentsEmissorIbira::NotaEmUso {
public:
    explicit NotaEmUso(TZarpelComponentsEmissorIbira& emissor) : emissor_(emissor) {
        // A stored load error is rethrown before the component's list is touched. Because the
        // constructor throws, the destructor does not run, and FNotaCarregada stays as it was.
        if (emissor_.FErroCarga) std::rethrow_exception(emissor_.FErroCarga);
        TNotasFiscais& notas = emissor_.Componente().NotasFiscais();
        notas.Clear();
        // The component holds the note only for the duration of one call.
        notas.Repor(std::move(emissor_.FNotaCarregada));
    }
    // The note is taken back even when the call threw, so FNotaCarregada is still there for
    // another attempt.
    ~NotaEmUso() { emissor_.FNotaCarregada = emissor_.Componente().NotasFiscais().Retirar(); }
    NotaEmUso(const NotaEmUso&) = delete;
    NotaEmUso& operator=(const NotaEmUso&) = delete;

private:
    TZarpelComponentsEmissorIbira& emissor_;
};

std::string TZarpelComponentsEmissorIbira::CarregarNota(std::string_view xml, const std::string& arquivo) {
    TIbiraNFe& nfe = Componente();
    SemValidarDigest semDigest(nfe);
    // A note or error left from an earlier load is dropped first, so it cannot outlive this call.
    FNotaCarregada.clear();
    FErroCarga = nullptr;
    nfe.NotasFiscais().Clear();
    try {
        nfe::xml::NomeandoOArquivoXml(arquivo, [&] { nfe.NotasFiscais().LoadFromString(std::string(xml), false); });
    } catch (...) {
        // The error is stored, not thrown. It surfaces at the next XmlDaNotaCarregada or
        // NotaEmUso, so a failed load here returns "" quietly.
        FErroCarga = std::current_exception();
        nfe.NotasFiscais().Clear();
    }
    FNotaCarregada = nfe.NotasFiscais().Retirar();
    // The result is the NumID of the first loaded note, or empty when the load failed or nothing
    // was loaded.
    return FNotaCarregada.empty() ? std::string() : FNotaCarregada.front()->NumID();
}

std::string TZarpelComponentsEmissorIbira::XmlDaNotaCarregada() const {
    if (FErroCarga) std::rethrow_exception(FErroCarga);
    return FNotaCarregada.empty() ? std::string() : FNotaCarregada.front()->XMLOriginal();
}

std::string TZarpelComponentsEmissorIbira::ConsultarChave(std::string_view chave, std::string_view xmlEnviado) {
    // With sent XML, `chave` is not used: the consultation is of the loaded note. A failed load is
    // raised by NotaEmUso inside ConsultarNotaCarregada.
    if (!xmlEnviado.empty()) {
        CarregarNota(xmlEnviado);
        return ConsultarNotaCarregada();
    }
    TIbiraNFe& nfe = Componente();
    SemValidarDigest semDigest(nfe);
    FUltimaChaveConsultada = std::string(chave);
    nfe.Consultar(std::string(chave), true);
    return LerConsulta();
}

std::string TZarpelComponentsEmissorIbira::ConsultarNotaCarregada() {
    TIbiraNFe& nfe = Componente();
    SemValidarDigest semDigest(nfe);
    NotaEmUso emUso(*this);
    // The key asked about is recorded before asking; it is empty when no note is in the list.
    FUltimaChaveConsultada = nfe.NotasFiscais().Count() > 0 ? nfe.NotasFiscais().Items(0).NumID() : std::string();
    nfe.Consultar("", false);
    return LerConsulta();
}

std::string TZarpelComponentsEmissorIbira::LerConsulta() {
    TIbiraNFe& nfe = Componente();
    const TNFeConsulta& consulta = nfe.WebServices().Consulta();
    // The cached answer's key can differ from FUltimaChaveConsultada, since it is read from the
    // reply's protNFe.
    FUltimoStatus = consulta.cStat();
    FUltimoMotivo = consulta.XMotivo();
    FUltimoProtocolo = consulta.protNFe().nProt();
    FUltimaChaveAutorizada = consulta.protNFe().chNFe();
    // XML is returned only when the status is authorised and a note is in the component's list;
    // otherwise the result is empty.
    if (TIbiraNFe::CstatAutorizado(FUltimoStatus) && nfe.NotasFiscais().Count() > 0) return nfe.NotasFiscais().Items(0).GerarXML();
    return {};
}

TZarpelRetornoTransmissao TZarpelComponentsEmissorIbira::Transmitir(std::string_view xml) {
    CarregarNota(xml);
    return TransmitirNotaCarregada();
}

TZarpelRetornoTransmissao TZarpelComponentsEmissorIbira::TransmitirNotaCarregada() {
    TIbiraNFe& nfe = Componente();
    SemValidarDigest semDigest(nfe);
    NotaEmUso emUso(*this);
    try {
        // A DFe exception is swallowed only when the sending returned a status, so a rejection is
        // read like any other answer below.
        nfe.Enviar(1, false, true, false);
    } catch (const EIbiraDFeException&) {
        // a rejection is an answer; an error before any answer is not
        if (nfe.WebServices().Enviar().cStat() <= 0) throw;
    }

    const TNFeRecepcao& envio = nfe.WebServices().Enviar();
    TZarpelRetornoTransmissao r;
    // The sending's own status is taken first, then replaced by the note's protocol when there is
    // a note.
    r.Status = envio.cStat();
    r.Motivo = envio.xMotivo();
    if (nfe.NotasFiscais().Count() > 0) {
        NotaFiscal& nota = nfe.NotasFiscais().Items(0);
        const TProcNFe& prot = nota.NFe().procNFe;
        r.Status = prot.cStat();
        r.Motivo = prot.xMotivo();
        r.Protocolo = prot.nProt();
        r.ChaveAutorizada = prot.chNFe();
        r.Autorizada = TIbiraNFe::CstatAutorizado(r.Status);
        // The authorised XML is generated only for an authorised status; otherwise XmlAutorizado
        // stays empty.
        if (r.Autorizada) r.XmlAutorizado = nota.GerarXML();
    }
    // When the note carries no protocol status, say the sending was refused before any note was
    // processed, the sending's status and reason come back. Autorizada stays false.
    if (r.Status <= 0) {
        r.Status = envio.cStat();
        r.Motivo = envio.xMotivo();
    }
    // The status and reason returned are also cached as the last answer.
    FUltimoStatus = r.Status;
    FUltimoMotivo = r.Motivo;
    return r;
}

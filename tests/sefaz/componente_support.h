#pragma once
// What the component tests share: an NF-e component set up the way the program sets it
// up (NFC-e, layout 4.00, OpenSSL and libxml2, the test company's certificate, the
// official schema set), optionally pointed at a loopback tax authority.
#include <functional>
#include <memory>
#include <string>

#include "fakes/error_message.h"
#include "fakes/process.h"
#include "fakes/sefaz_autorizadora.h"
#include "fakes/test_pki.h"
#include "nfe/model/chave_acesso.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_componente.h"
#include "sefaz/component/nfe_notas_fiscais.h"

namespace comptest {

// The message of the component's error an action raises ("no error" when none).
template <class E = EIbiraDFeException>
std::string Erro(const std::function<void()>& acao) {
    return fakes::MessageOf<E>(acao);
}

inline const std::string kSchemaFolder = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/";

// Homologation, state SP, a roomy time-out (TLS under the sanitizers on a busy machine
// is slow; the time-out tests set their own). With `sefaz`, the services table is the
// authority's sections for SP in homologation.
inline std::unique_ptr<TIbiraNFe> NovoComponente(const fakes::SefazAutorizadora* sefaz = nullptr,
                                                 const fakes::IssuedCert* cert = nullptr) {
    auto nfe = std::make_unique<TIbiraNFe>();
    const fakes::IssuedCert& c = cert ? *cert : fakes::TestPki::Shared().Company();
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().SSLLib(TSSLLib::libOpenSSL);
    conf.Geral().ModeloDF(TpcnModeloDF::moNFCe).VersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().Salvar(false);
    conf.Arquivos().Salvar(false);
    conf.Arquivos().PathSchemas(kSchemaFolder);
    conf.WebServices().UF("SP");
    conf.WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);
    conf.WebServices().TimeOut(60000);
    conf.Certificados().ArquivoPFX(c.pfx);
    conf.Certificados().Senha(c.password);
    if (sefaz) conf.WebServices().Params(plat::SplitLines(sefaz->SecaoTabelaServicos("SP", 'H')));
    return nfe;
}

// The consumer security code of the test company (homologation, id 1).
inline const std::string kCSC = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6";

// The fixture NFC-e of the test company (SP, homologation, accented additional text): one
// line, no declaration, unsigned.
inline std::string NotaFixture() {
    return plat::TrimRight(plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml"));
}

// The same note with another number (and so another key).
inline std::string NotaComNumero(int nNF) {
    const std::string chave =
        GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 20), "11222333000181", 65, 1, nNF, 1, 12345670);
    std::string t = NotaFixture();
    t = plat::ReplaceAll(t, "NFe35240511222333000181650010000001231123456702", "NFe" + chave);
    t = plat::ReplaceAll(t, "<nNF>123</nNF>", "<nNF>" + std::to_string(nNF) + "</nNF>");
    return plat::ReplaceAll(t, "<cDV>2</cDV>", "<cDV>" + chave.substr(43) + "</cDV>");
}

// The fixture note issued offline (issuing form 9, its own key, the time and reason of
// the contingency), unsigned.
inline std::string NotaContingencia() {
    const std::string chave =
        GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 20), "11222333000181", 65, 1, 123, 9, 12345670);
    std::string t = NotaFixture();
    t = plat::ReplaceAll(t, "NFe35240511222333000181650010000001231123456702", "NFe" + chave);
    t = plat::ReplaceAll(t, "<tpEmis>1</tpEmis>", "<tpEmis>9</tpEmis>");
    t = plat::ReplaceAll(t, "<cDV>2</cDV>", "<cDV>" + chave.substr(43) + "</cDV>");
    return plat::ReplaceAll(t, "<verProc>Lantero 1.0</verProc>",
                            "<verProc>Lantero 1.0</verProc><dhCont>2024-05-20T10:10:00-03:00</dhCont>"
                            "<xJust>Falha de comunicacao com a SEFAZ autorizadora</xJust>");
}

// The text signed the way the point of sale signs a note (the company's certificate, the
// QR code of version 2 with the CSC and the consult address, its accents kept), by the
// notes collection of a component of its own.
inline std::string Assinar(const fakes::SefazAutorizadora* sefaz, const std::string& nota) {
    auto nfe = NovoComponente(sefaz);
    nfe->Configuracoes().Geral().IdCSC("1").CSC(kCSC).RetirarAcentos(false);
    nfe->NotasFiscais().LoadFromString(nota);
    return nfe->NotasFiscais().Items(0).XMLAssinado();
}

// The NFe element of a text, from its start tag to its end tag.
inline std::string ElementoNFe(const std::string& xml) {
    const std::size_t ini = xml.find("<NFe");
    const std::size_t fim = ini == std::string::npos ? ini : xml.find("</NFe>", ini);
    return fim == std::string::npos ? std::string() : xml.substr(ini, fim + 6 - ini);
}

// xmlsec1's verdict on the signature of the note (or of the element named, such as an
// event's infEvento), trusted through the test CA.
inline bool XmlsecVerifica(const std::string& xml, std::string* saida = nullptr,
                           const std::string& elementoAssinado = "infNFe") {
    const std::string arquivo = fakes::NewScratchFolder("xmlsec") + "nota.xml";
    plat::WriteFileAtomic(arquivo, xml);
    const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", fakes::TestPki::Shared().CaCertPem(),
                                      "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:" + elementoAssinado,
                                      arquivo});
    if (saida) *saida = r.output;
    return r.exitCode == 0;
}

}  // namespace comptest

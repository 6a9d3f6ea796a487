#pragma once
// What the security tests share: a facade set up as the emitter sets it up, over the
// certificates of the test PKI, the fixture note, xmlsec1 as the independent signer and
// verifier, and small file helpers.
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "fakes/process.h"
#include "fakes/test_pki.h"
#include "nfe/model/dfe_util.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/security/dfe_ssl.h"
#include "fakes/error_message.h"

namespace sectest {

// OpenSSL crypto and transport, libxml2 signer, the given PKCS#12 file and its password.
// The time-out is roomy: TLS under the sanitizers on a busy machine may be slow, and the
// tests of the time-out itself set their own.
inline std::unique_ptr<TDFeSSL> NewSsl(const std::string& pfxPath, const std::string& password) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SSLCryptLib(TSSLCryptLib::cryOpenSSL)
        .SSLHttpLib(TSSLHttpLib::httpOpenSSL)
        .SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2)
        .ArquivoPFX(pfxPath)
        .Senha(password)
        .TimeOut(60000);
    return ssl;
}

inline std::unique_ptr<TDFeSSL> NewSsl(const fakes::IssuedCert& cert) { return NewSsl(cert.pfx, cert.password); }

// Writes a file into a fresh scratch folder and returns its path.
inline std::string WriteScratch(const std::string& name, const std::string& bytes) {
    const std::string path = fakes::NewScratchFolder("data") + name;
    plat::WriteFileAtomic(path, bytes);
    return path;
}

// The fixture NFC-e: one line, no declaration, NFe as the root.
inline std::string Nfce() {
    return plat::TrimRight(plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml"));
}

// The Id attribute of infNFe in the NF-e namespace, as xmlsec1 must be told it.
inline constexpr const char* kIdInfNFe = "http://www.portalfiscal.inf.br/nfe:infNFe";

// xmlsec1's verdict on a signed note: trusted through the test CA, infNFe's Id as the ID.
inline bool XmlsecVerifies(const std::string& signedXml, std::string* output = nullptr) {
    const std::string file = WriteScratch("signed.xml", signedXml);
    const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", fakes::TestPki::Shared().CaCertPem(),
                                      "--id-attr:Id", kIdInfNFe, file});
    if (output) *output = r.output;
    return r.exitCode == 0;
}

// A document that holds a signature template, signed by xmlsec1 with the key and
// certificate of the test company; raises when xmlsec1 fails.
inline std::string XmlsecSigns(const std::string& withTemplate) {
    const std::string in = WriteScratch("template.xml", withTemplate);
    const std::string out = in + ".signed";
    const auto& company = fakes::TestPki::Shared().Company();
    fakes::RunChecked({"xmlsec1", "--sign", "--privkey-pem", company.keyPem + "," + company.certPem, "--id-attr:Id",
                       kIdInfNFe, "--output", out, in});
    return plat::ReadFileBytes(out);
}

// The text with the first `de` replaced by `para`; raises when the text has none.
inline std::string Trocado(std::string texto, const std::string& de, const std::string& para) {
    const std::size_t p = texto.find(de);
    if (p == std::string::npos) throw std::runtime_error("o texto não tem " + de);
    return texto.replace(p, de.size(), para);
}

// The note (an NFe text) with the signature template our signer builds, its elements
// written with the prefix, signed by xmlsec1.
inline std::string AssinadaPeloXmlsec(const std::string& nota, const std::string& prefixo = {}) {
    std::string modelo =
        MontarTemplateAssinatura(ExtrairURI(nota, "infNFe", "Id"), true, "", false, "", TSSLDgst::dgstSHA1);
    if (!prefixo.empty()) {
        modelo = std::regex_replace(modelo, std::regex("<(/?)([A-Za-z])"), "<$1" + prefixo + ":$2");
        modelo = Trocado(modelo, " xmlns=", " xmlns:" + prefixo + "=");
    }
    return XmlsecSigns(Trocado(nota, "</NFe>", modelo + "</NFe>"));
}

// The message of the EIbiraDFeException the action raises, or "no error".
inline std::string MessageOf(const std::function<void()>& action) {
    return fakes::MessageOf<EIbiraDFeException>(action);
}

}  // namespace sectest

#pragma once
// What the security tests share: a facade set up as the emitter sets it up, over the
// certificates of the test PKI, and small file helpers.
#include <functional>
#include <memory>
#include <string>

#include "fakes/process.h"
#include "fakes/test_pki.h"
#include "platform/files.h"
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

// The message of the EIbiraDFeException the action raises, or "no error".
inline std::string MessageOf(const std::function<void()>& action) {
    return fakes::MessageOf<EIbiraDFeException>(action);
}

}  // namespace sectest

// libFuzzer target: verification of an XML signature on arbitrary bytes, the way a note
// from outside reaches it. Nothing may crash, leak or read out of bounds; every failure is
// a False with a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sefaz/security/dfe_ssl.h"

namespace {

// A facade that verifies only, made once: the crypto library's providers stay loaded for
// the process, as in the program.
TDFeSSL& Verifier() {
    static TDFeSSL* ssl = [] {
        auto* s = new TDFeSSL();
        s->SSLCryptLib(TSSLCryptLib::cryOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        return s;
    }();
    return *ssl;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string msg;
    (void)Verifier().VerificarAssinatura("<a/>", msg, "infNFe");
    (void)Verifier().ValidarHash("a", TSSLDgst::dgstSHA1, "a");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::string msg;
    (void)Verifier().VerificarAssinatura(xml, msg, "infNFe");
    (void)Verifier().VerificarAssinatura(xml, msg, "");
    return 0;
}

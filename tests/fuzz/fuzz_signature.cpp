// libFuzzer target: verification of an XML signature on arbitrary bytes, the way a note
// from outside reaches it. Nothing may crash, leak or read out of bounds; every failure is
// a False with a message, and nothing raises: each input is held to that.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

// One verification held to the claim above; a breach stops the run, saying which.
void Verificar(const std::string& xml, const std::string& elemento) {
    std::string msg;
    bool ok = false;
    try {
        ok = Verifier().VerificarAssinatura(xml, msg, elemento);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VerificarAssinatura(\"%s\") raised: %s\n", elemento.c_str(), e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "VerificarAssinatura(\"%s\") raised what is not an exception\n", elemento.c_str());
        std::abort();
    }
    if (!ok && msg.empty()) {
        std::fprintf(stderr, "VerificarAssinatura(\"%s\") answered False without a message\n", elemento.c_str());
        std::abort();
    }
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
    Verificar(xml, "infNFe");
    Verificar(xml, "");
    return 0;
}

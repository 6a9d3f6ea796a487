/*
 * Turns the facade's enum values into text: the enumerator's own spelling for the protocol and
 * signing library, and the OpenSSL digest name for the hash.
 */
#include "sefaz/security/ssl_types.h"

std::string SSLTypeName(TSSLType v) {
    switch (v) {
        case TSSLType::LT_all: return "LT_all";
        case TSSLType::LT_SSLv2: return "LT_SSLv2";
        case TSSLType::LT_SSLv3: return "LT_SSLv3";
        case TSSLType::LT_TLSv1: return "LT_TLSv1";
        case TSSLType::LT_TLSv1_1: return "LT_TLSv1_1";
        case TSSLType::LT_TLSv1_2: return "LT_TLSv1_2";
        case TSSLType::LT_TLSv1_3: return "LT_TLSv1_3";
        case TSSLType::LT_SSHv2: return "LT_SSHv2";
    }
    // Reached only by a value outside the listed enumerators, which gets an empty name; the two
    // functions below do the same.
    return {};
}

std::string SSLXmlSignLibName(TSSLXmlSignLib v) {
    switch (v) {
        case TSSLXmlSignLib::xsNone: return "xsNone";
        case TSSLXmlSignLib::xsXmlSec: return "xsXmlSec";
        case TSSLXmlSignLib::xsMsXml: return "xsMsXml";
        case TSSLXmlSignLib::xsMsXmlCapicom: return "xsMsXmlCapicom";
        case TSSLXmlSignLib::xsLibXml2: return "xsLibXml2";
    }
    return {};
}

std::string SSLDgstName(TSSLDgst v) {
    switch (v) {
        case TSSLDgst::dgstMD2: return "md2";
        case TSSLDgst::dgstMD4: return "md4";
        case TSSLDgst::dgstMD5: return "md5";
        case TSSLDgst::dgstRMD160: return "rmd160";
        case TSSLDgst::dgstSHA: return "sha";
        case TSSLDgst::dgstSHA1: return "sha1";
        case TSSLDgst::dgstSHA256: return "sha256";
        case TSSLDgst::dgstSHA512: return "sha512";
    }
    return {};
}

/*
 * Wraps libxmlsec1 in an object whose lifetime brackets the library's global set-up. The
 * constructor starts xmlsec and its crypto layer and loads the key and certificate once. Sign
 * parses a fresh tree on each call, so calls share only that loaded key. The destructor frees the
 * key and then shuts the layers down in the reverse order of their start. With copying deleted,
 * each start has exactly one shutdown.
 */
#pragma once
// libxmlsec1 doing the work of our Assinar, as the benchmarks that print it beside our
// signer use it: parse the text, add the enveloped signature template (C14N 1.0,
// RSA-SHA1, SHA-1, certificate), sign with the tests' company key, serialise.
#include <stdexcept>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include "fakes/test_pki.h"

namespace bench {

class XmlsecSigner {
public:
    XmlsecSigner() {
        // xmlSecCheckVersion gives 1 only when the headers match the loaded library; the crypto
        // app layer starts before the crypto layer.
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec init");
        const auto& cert = fakes::TestPki::Shared().Company();
        key_ = xmlSecCryptoAppKeyLoad(cert.keyPem.c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
        // The certificate is attached to the key, which is where the template's X509Certificate
        // node is filled from when signing.
        if (!key_ || xmlSecCryptoAppKeyCertLoad(key_, cert.certPem.c_str(), xmlSecKeyDataFormatPem) < 0)
            throw std::runtime_error("xmlsec key");
    }
    ~XmlsecSigner() {
        // The key belongs to the crypto layer, so it is destroyed before any shutdown.
        xmlSecKeyDestroy(key_);
        xmlSecCryptoShutdown();
        xmlSecCryptoAppShutdown();
        xmlSecShutdown();
    }
    XmlsecSigner(const XmlsecSigner&) = delete;
    XmlsecSigner& operator=(const XmlsecSigner&) = delete;

    std::string Sign(const std::string& xml) {
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlNode* root = xmlDocGetRootElement(doc);
        xmlNode* inf = xmlSecFindNode(root, BAD_CAST "infNFe", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
        xmlAttr* id = xmlHasProp(inf, BAD_CAST "Id");
        xmlChar* idValue = xmlNodeListGetString(doc, id->children, 1);
        // Without a DTD, libxml2 does not know that Id is an ID, so the "#..." reference URI could
        // not resolve unless the attribute is registered here.
        xmlAddID(nullptr, doc, idValue, id);
        std::string uri = "#";
        uri += reinterpret_cast<const char*>(idValue);
        xmlFree(idValue);
        xmlNode* sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
        // Appending the signature under the root makes it enveloped, and the enveloped transform
        // keeps it out of its own digest.
        xmlAddChild(root, sig);
        xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                       BAD_CAST uri.c_str(), nullptr);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
        xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
        xmlSecTmplX509DataAddCertificate(x509);
        xmlSecDSigCtx* ctx = xmlSecDSigCtxCreate(nullptr);
        // The context frees its signKey when destroyed, so it gets a copy and key_ stays usable
        // for later calls.
        ctx->signKey = xmlSecKeyDuplicate(key_);
        if (xmlSecDSigCtxSign(ctx, sig) < 0) throw std::runtime_error("xmlsec sign");
        xmlSecDSigCtxDestroy(ctx);
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
        xmlFree(out);
        xmlFreeDoc(doc);
        return result;
    }

private:
    xmlSecKey* key_ = nullptr;
};

}  // namespace bench

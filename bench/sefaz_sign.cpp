// Signing, verifying and validating one NFC-e, and, beside our signer, libxmlsec1 signing
// the same document with the same key in the same program.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "fakes/test_pki.h"
#include "platform/files.h"
#include "sefaz/security/dfe_ssl.h"
#include "sefaz/security/dfe_xs_libxml2.h"

#ifdef ZQ_HAVE_XMLSEC1
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#endif

namespace {

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

std::string Nfce() {
    std::string xml = plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml");
    while (!xml.empty() && (xml.back() == '\n' || xml.back() == '\r')) xml.pop_back();
    return xml;
}

std::unique_ptr<TDFeSSL> NewSigner() {
    const auto& cert = fakes::TestPki::Shared().Company();
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SSLCryptLib(TSSLCryptLib::cryOpenSSL)
        .SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2)
        .ArquivoPFX(cert.pfx)
        .Senha(cert.password);
    ssl->CarregarCertificado();
    return ssl;
}

void BM_Sign_Ours(benchmark::State& state) {
    auto ssl = NewSigner();
    const std::string xml = Nfce();
    for (auto _ : state) benchmark::DoNotOptimize(ssl->Assinar(xml, "NFe", "infNFe"));
}
BENCHMARK(BM_Sign_Ours)->Unit(benchmark::kMicrosecond);

void BM_Verify_Ours(benchmark::State& state) {
    auto ssl = NewSigner();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    std::string msg;
    for (auto _ : state) {
        if (!ssl->VerificarAssinatura(signedXml, msg, "infNFe")) state.SkipWithError(msg.c_str());
    }
}
BENCHMARK(BM_Verify_Ours)->Unit(benchmark::kMicrosecond);

void Validate(benchmark::State& state, bool reuse) {
    auto ssl = NewSigner();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    dynamic_cast<TDFeSSLXmlSignLibXml2&>(ssl->SSLXmlSignClass()).ReutilizarSchemas(reuse);
    std::string msg;
    for (auto _ : state) {
        if (!ssl->Validar(signedXml, kSchema, msg)) state.SkipWithError(msg.c_str());
    }
}
void BM_Validate_SchemaReused(benchmark::State& state) { Validate(state, true); }
void BM_Validate_SchemaParsedEachTime(benchmark::State& state) { Validate(state, false); }
BENCHMARK(BM_Validate_SchemaReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validate_SchemaParsedEachTime)->Unit(benchmark::kMicrosecond);

#ifdef ZQ_HAVE_XMLSEC1
// The same work as our Assinar: parse the text, add the enveloped signature template
// (C14N 1.0, RSA-SHA1, SHA-1, certificate), sign, serialise.
class XmlsecSigner {
public:
    XmlsecSigner() {
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec init");
        const auto& cert = fakes::TestPki::Shared().Company();
        key_ = xmlSecCryptoAppKeyLoad(cert.keyPem.c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
        if (!key_ || xmlSecCryptoAppKeyCertLoad(key_, cert.certPem.c_str(), xmlSecKeyDataFormatPem) < 0)
            throw std::runtime_error("xmlsec key");
    }
    ~XmlsecSigner() {
        xmlSecKeyDestroy(key_);
        xmlSecCryptoShutdown();
        xmlSecCryptoAppShutdown();
        xmlSecShutdown();
    }
    std::string Sign(const std::string& xml) {
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlNode* root = xmlDocGetRootElement(doc);
        xmlNode* inf = xmlSecFindNode(root, BAD_CAST "infNFe", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
        xmlAttr* id = xmlHasProp(inf, BAD_CAST "Id");
        xmlChar* idValue = xmlNodeListGetString(doc, id->children, 1);
        xmlAddID(nullptr, doc, idValue, id);
        std::string uri = "#";
        uri += reinterpret_cast<const char*>(idValue);
        xmlFree(idValue);
        xmlNode* sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
        xmlAddChild(root, sig);
        xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                       BAD_CAST uri.c_str(), nullptr);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
        xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
        xmlSecTmplX509DataAddCertificate(x509);
        xmlSecDSigCtx* ctx = xmlSecDSigCtxCreate(nullptr);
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

void BM_Sign_Xmlsec1(benchmark::State& state) {
    static XmlsecSigner signer;
    const std::string xml = Nfce();
    // Both signers produce a signature that our verification accepts.
    auto ssl = NewSigner();
    std::string msg;
    if (!ssl->VerificarAssinatura(signer.Sign(xml), msg, "infNFe")) state.SkipWithError(msg.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(signer.Sign(xml));
}
BENCHMARK(BM_Sign_Xmlsec1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

// The document utilities that report through the signer's exception family and take its
// digest choice.
#include "nfe/model/dfe_util.h"


#include "nfe/model/chave_acesso.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xmldsig.h"
#include "platform/text.h"
#include "nfe/exception.h"
#include "nfe/ssl_enums.h"

namespace {

// Any element of that local name; with no name, any element that has the attribute.
struct Procura {
    // The name and attribute of one search. An empty nome selects any element that carries
    // atributo. A non-empty nome matches on the local name only, so any prefix on the element is
    // ignored.
    std::string nome, atributo;
};

// Searches depth first in document order. Each sibling is tested before its own descendants, so
// the first match in the text wins. Returns null when nothing under n matches.
xmlNode* Primeiro(xmlNode* n, const Procura& p) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const bool nome = p.nome.empty() ? nfe::xml::TemAtributo(n, p.atributo) : nfe::xml::NomeLocal(n) == p.nome;
        if (nome) return n;
        if (xmlNode* f = Primeiro(n->children, p)) return f;
    }
    return nullptr;
}

}  // namespace

std::string ExtrairURI(std::string_view xml, std::string_view elemento, std::string_view idAttr) {
    const std::string nomeId = idAttr.empty() ? std::string("Id") : std::string(idAttr);
    std::string erro;
    // The text is parsed strictly first. Only when that parse fails does the first parse error
    // choose between raising and a second, recovering parse (the third argument true).
    auto doc = nfe::xml::ParseXmlSafely(xml, erro);
    if (!doc) {
        // an attribute value without its quotes is an error of the text, not a fragment
        switch (nfe::xml::PrimeiroErroDeParse()) {
            case XML_ERR_ATTRIBUTE_NOT_STARTED:
                throw EIbiraDFeException("Não encontrei inicio do URI: aspas inicial");
            case XML_ERR_ATTRIBUTE_NOT_FINISHED:
                throw EIbiraDFeException("Não encontrei inicio do URI: aspas final");
            default:
                doc = nfe::xml::ParseXmlSafely(xml, erro, true);
        }
    }
    // The same attribute name serves as the search key when no element is named and as the
    // attribute whose value is read.
    return nfe::xml::AtributoDe(Primeiro(nfe::xml::Raiz(doc), {std::string(elemento), nomeId}),
                                nomeId);
}

std::string MontarTemplateAssinatura(std::string_view uri, bool comCertificado, std::string_view idSignature,
                                     bool canonicalizacaoExclusiva, std::string_view idSignatureValue,
                                     TSSLDgst digest) {
    using namespace nfe::dsig;
    // The chosen canonicalization is written twice: as the CanonicalizationMethod and again as the
    // second Transform after the enveloped one.
    const std::string c(canonicalizacaoExclusiva ? kExcC14N : kC14N);
    // Any digest other than SHA-256 or SHA-512 falls back to the SHA-1 pair, so the signature
    // method and the digest method always name the same hash.
    std::string m(kRsaSha1), d(kSha1);
    if (digest == TSSLDgst::dgstSHA256) {
        m = kRsaSha256;
        d = kSha256;
    } else if (digest == TSSLDgst::dgstSHA512) {
        m = kRsaSha512;
        d = kSha512;
    }
    // An empty uri gives URI="", which in XML-DSig refers to the whole document. A given uri
    // becomes a fragment reference, e.g. "NFe1" gives "#NFe1".
    const std::string r = uri.empty() ? std::string() : "#" + std::string(uri);
    // idSignature is pasted right after the closing quote of xmlns, so it must carry its own
    // leading blank and attribute syntax (e.g. ` Id="S1"`), or be empty. The same holds for
    // idSignatureValue.
    std::string x = "<Signature xmlns=\"" + std::string(kNamespace) + "\"" + std::string(idSignature) + ">";
    x += "<SignedInfo>";
    x += "<CanonicalizationMethod Algorithm=\"" + c + "\" />";
    x += "<SignatureMethod Algorithm=\"" + m + "\" />";
    x += "<Reference URI=\"" + r + "\">";
    x += "<Transforms>";
    x += "<Transform Algorithm=\"" + std::string(kEnveloped) + "\" />";
    x += "<Transform Algorithm=\"" + c + "\" />";
    x += "</Transforms>";
    x += "<DigestMethod Algorithm=\"" + d + "\" />";
    x += "<DigestValue></DigestValue>";
    x += "</Reference>";
    x += "</SignedInfo>";
    x += "<SignatureValue" + std::string(idSignatureValue) + "></SignatureValue>";
    x += "<KeyInfo>";
    // KeyInfo is always present; without the certificate flag it stays empty.
    if (comCertificado) x += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    x += "</KeyInfo>";
    x += "</Signature>";
    return x;
}

void ObterMunicipioPorCodigo(int codigo, std::string_view pasta, bool levantarErro, std::string& uf,
                             std::string& nome) {
    uf.clear();
    nome.clear();
    // The two leading digits of a seven-digit municipality code are its state code, e.g. 3550308 /
    // 100000 = 35. A code whose state is unknown returns with both outputs empty, and the table is
    // never read.
    if (!ValidarCodigoUF(codigo / 100000)) return;
    try {
        std::string u, n;
        // Results go through locals, so uf and nome are written only on a successful lookup and
        // stay empty otherwise.
        if (ObterIBGE(pasta).BuscarPorCodigo(codigo, u, n)) {
            uf = u;
            nome = n;
        }
    } catch (const plat::Exception& e) {
        if (levantarErro) throw EIbiraDFeException(e.Message());
    }
}

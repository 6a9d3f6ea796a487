// The document utilities that report through the signer's exception family and take its
// digest choice.
#include "nfe/model/dfe_util.h"

#include <cctype>

#include "nfe/model/chave_acesso.h"
#include "nfe/xml/xmldsig.h"
#include "platform/text.h"
#include "nfe/exception.h"
#include "nfe/ssl_enums.h"

namespace {

bool Branco(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string ExtrairURI(std::string_view xml, std::string_view elemento, std::string_view idAttr) {
    const std::string nomeId = idAttr.empty() ? std::string("Id") : std::string(idAttr);
    std::string_view area = xml;
    if (!elemento.empty()) {
        const std::string abre = "<" + std::string(elemento);
        std::size_t i = xml.find(abre);
        while (i != std::string_view::npos) {
            const std::size_t d = i + abre.size();
            if (d < xml.size() && (Branco(xml[d]) || xml[d] == '>' || xml[d] == '/')) break;
            i = xml.find(abre, i + 1);
        }
        if (i == std::string_view::npos) return {};
        const std::size_t fim = xml.find('>', i);
        area = xml.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i);
    }
    // the attribute name, preceded by a blank and followed by "=" (blanks allowed around it)
    std::size_t p = area.find(nomeId);
    while (p != std::string_view::npos) {
        std::size_t q = p + nomeId.size();
        while (q < area.size() && Branco(area[q])) ++q;
        if (p > 0 && Branco(area[p - 1]) && q < area.size() && area[q] == '=') {
            ++q;
            while (q < area.size() && Branco(area[q])) ++q;
            if (q >= area.size() || (area[q] != '"' && area[q] != '\''))
                throw EIbiraDFeException("Não encontrei inicio do URI: aspas inicial");
            const std::size_t fecha = area.find(area[q], q + 1);
            if (fecha == std::string_view::npos) throw EIbiraDFeException("Não encontrei inicio do URI: aspas final");
            return std::string(area.substr(q + 1, fecha - q - 1));
        }
        p = area.find(nomeId, p + 1);
    }
    return {};
}

std::string MontarTemplateAssinatura(std::string_view uri, bool comCertificado, std::string_view idSignature,
                                     bool canonicalizacaoExclusiva, std::string_view idSignatureValue,
                                     TSSLDgst digest) {
    using namespace nfe::dsig;
    const std::string c(canonicalizacaoExclusiva ? kExcC14N : kC14N);
    std::string m(kRsaSha1), d(kSha1);
    if (digest == TSSLDgst::dgstSHA256) {
        m = kRsaSha256;
        d = kSha256;
    } else if (digest == TSSLDgst::dgstSHA512) {
        m = kRsaSha512;
        d = kSha512;
    }
    const std::string r = uri.empty() ? std::string() : "#" + std::string(uri);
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
    if (comCertificado) x += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    x += "</KeyInfo>";
    x += "</Signature>";
    return x;
}

void ObterMunicipioPorCodigo(int codigo, std::string_view pasta, bool levantarErro, std::string& uf,
                             std::string& nome) {
    uf.clear();
    nome.clear();
    if (!ValidarCodigoUF(codigo / 100000)) return;
    try {
        std::string u, n;
        if (ObterIBGE(pasta).BuscarPorCodigo(codigo, u, n)) {
            uf = u;
            nome = n;
        }
    } catch (const plat::Exception& e) {
        if (levantarErro) throw EIbiraDFeException(e.Message());
    }
}

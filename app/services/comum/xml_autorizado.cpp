/*
 * Reads a note's XML once into a TLeituraNota and answers every authorisation question from that
 * reading. LerNotaXml parses the text, walks the element tree matching namespace and local name,
 * takes the key and tpAmb from the first infNFe, and gathers the infProt values of each protNFe.
 * ChaveDoXml, both ProtocoloAutorizacao overloads, XmlAutorizado and MotivoXmlNaoAutorizado all
 * call it or take its result, so they read a given text the same way.
 */
#include "app/services/comum/xml_autorizado.h"

#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_document.h"
#include "platform/text.h"
#include "sefaz/component/nfe_componente.h"

namespace app::servicos {

namespace {

// An element of the NF-e layout of that local name.
bool ElementoNFe(const TIbiraXmlNode& no, std::string_view nome) {
    // The namespace test means an infNFe with no namespace, or with another one, is not found.
    // Comments and text nodes fail the type test.
    return no.NodeType() == TIbiraXmlNodeType::ntElement && no.LocalName() == nome && no.NamespaceURI() == nfe::kNamespaceNFe;
}

// Depth-first, document order: every element of the layout of that local name.
void Coletar(const TIbiraXmlNode& no, std::string_view nome, std::vector<const TIbiraXmlNode*>& achados) {
    // Coletar looks only at descendants, never at the node itself, and keeps descending below a
    // match, so nested matches are collected too.
    for (int i = 0; i < no.Childrens().Count(); ++i) {
        const TIbiraXmlNode* filho = no.Childrens()[i];
        if (filho->NodeType() != TIbiraXmlNodeType::ntElement) continue;
        if (ElementoNFe(*filho, nome)) achados.push_back(filho);
        Coletar(*filho, nome, achados);
    }
}

// Only direct children are searched, and the first match wins.
const TIbiraXmlNode* Filho(const TIbiraXmlNode& no, std::string_view nome) {
    for (int i = 0; i < no.Childrens().Count(); ++i)
        if (ElementoNFe(*no.Childrens()[i], nome)) return no.Childrens()[i];
    return nullptr;
}

std::string TextoFilho(const TIbiraXmlNode& no, std::string_view nome) {
    const TIbiraXmlNode* filho = Filho(no, nome);
    // An absent child gives an empty string. A present one is trimmed, so "  100 " becomes "100".
    return filho ? plat::Trim(filho->Content()) : std::string();
}

}  // namespace

std::optional<TLeituraNota> LerNotaXml(std::string_view xml) {
    TIbiraXmlDocument documento;
    try {
        // the note's document as every entry reads it: what follows it (a comment in another
        // encoding, a log line) never changes how it reads nor whether it does
        documento.LoadFromXml(nfe::xml::TextoUtf8DoDocumento(xml));
    } catch (const std::exception&) {
        // Only std::exception is turned into nothing; any other exception from the parse
        // propagates.
        return std::nullopt;
    }
    const TIbiraXmlNode* raiz = documento.Root();
    if (!raiz) return std::nullopt;

    TLeituraNota leitura;
    std::vector<const TIbiraXmlNode*> achados;
    // The root is tested here because Coletar skips the node it starts from, for example a
    // document whose root is infNFe itself.
    if (ElementoNFe(*raiz, "infNFe")) achados.push_back(raiz);
    Coletar(*raiz, "infNFe", achados);
    if (!achados.empty()) {
        // Only the first infNFe in document order gives the key; later ones are ignored.
        // Id="NFe123" gives "123", and an Id without the prefix is kept as it is.
        const TIbiraXmlAttribute* id = achados.front()->Attributes()["Id"];
        std::string chave = id ? plat::Trim(id->Content()) : std::string();
        if (plat::StartsWith(chave, "NFe")) chave.erase(0, 3);
        leitura.chave = std::move(chave);
        // tpAmb is read only from an ide that is a direct child of that infNFe.
        if (const TIbiraXmlNode* ide = Filho(*achados.front(), "ide")) leitura.tpAmb = TextoFilho(*ide, "tpAmb");
    }

    achados.clear();
    if (ElementoNFe(*raiz, "protNFe")) achados.push_back(raiz);
    Coletar(*raiz, "protNFe", achados);
    for (const TIbiraXmlNode* prot : achados) {
        const TIbiraXmlNode* inf = Filho(*prot, "infProt");
        // A protNFe with no infProt child adds no entry.
        if (!inf) continue;
        TProtocoloNota p;
        p.chNFe = TextoFilho(*inf, "chNFe");
        // A non-numeric status such as "abc" becomes 0, which is never an authorised status.
        p.cStat = plat::StrToIntDef(TextoFilho(*inf, "cStat"), 0);
        p.nProt = TextoFilho(*inf, "nProt");
        p.xMotivo = TextoFilho(*inf, "xMotivo");
        leitura.protocolos.push_back(std::move(p));
    }
    return leitura;
}

std::string ChaveDoXml(std::string_view xml) {
    const auto leitura = LerNotaXml(xml);
    // An unreadable text and a text with no infNFe both give an empty key.
    return leitura ? leitura->chave : std::string();
}

std::optional<TProtocoloNota> ProtocoloAutorizacao(const TLeituraNota& leitura, std::string_view chave) {
    // Without a key nothing can match, even when a protocol is present. An empty `chave` accepts
    // the note's own key, whatever it is.
    if (leitura.chave.empty()) return std::nullopt;
    if (!chave.empty() && leitura.chave != chave) return std::nullopt;
    for (const TProtocoloNota& p : leitura.protocolos)
        if (p.chNFe == leitura.chave && TIbiraNFe::CstatAutorizado(p.cStat)) return p;
    return std::nullopt;
}

std::optional<TProtocoloNota> ProtocoloAutorizacao(std::string_view xml, std::string_view chave) {
    const auto leitura = LerNotaXml(xml);
    if (!leitura) return std::nullopt;
    return ProtocoloAutorizacao(*leitura, chave);
}

bool XmlAutorizado(std::string_view xml, std::string_view chave) { return ProtocoloAutorizacao(xml, chave).has_value(); }

std::string MotivoXmlNaoAutorizado(std::string_view xml, std::string_view chave) {
    const auto leitura = LerNotaXml(xml);
    // These two early returns give a single reason, never joined with others.
    if (!leitura) return "XML ilegível";
    if (leitura->chave.empty()) return "sem infNFe";
    std::string motivos;
    auto junta = [&motivos](const std::string& m) { motivos += (motivos.empty() ? "" : ", ") + m; };
    // Here an empty `chave` is compared as it is, not treated as "any key".
    if (leitura->chave != chave) junta("Id de outra chave (" + leitura->chave + ")");
    bool autoriza = false;
    for (const TProtocoloNota& p : leitura->protocolos)
        autoriza = autoriza || (p.chNFe == leitura->chave && TIbiraNFe::CstatAutorizado(p.cStat));
    if (leitura->protocolos.empty())
        junta("sem protNFe");
    else if (!autoriza)
        junta("protNFe sem autorização desta chave");
    // For example, a wrong key plus only a rejection gives "Id de outra chave (X), protNFe sem
    // autorização desta chave".
    return motivos;
}

}  // namespace app::servicos

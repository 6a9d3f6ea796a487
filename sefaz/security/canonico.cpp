#include "sefaz/security/canonico.h"

#include <libxml/tree.h>
#include <libxml/uri.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "sefaz/security/escrita_xml.h"

namespace sefaz::sec {

namespace {

using escrita::C;

using escrita::Vazio;

// The xml prefix bound to its own namespace: never written by a canonical form.
bool EhNamespaceXml(const xmlNs* ns) {
    return ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml")) &&
           xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

bool MesmoPrefixo(const xmlChar* a, const xmlChar* b) { return a == b || (a && b && xmlStrEqual(a, b)); }

// libxml2 fails the canonicalisation of a document with a relative namespace URI anywhere:
// the URI must parse with a scheme, as libxml2 parses it. The few URIs of a signer's
// documents are remembered once they passed.
bool UriAbsoluta(const xmlChar* href) {
    thread_local std::vector<std::string> aceitas;
    const std::string_view texto(C(href));
    for (const std::string& a : aceitas)
        if (a == texto) return true;
    // a quote would be written differently by libxml2 (between apostrophes)
    if (texto.find('"') != std::string_view::npos) return false;
    xmlURI* uri = xmlParseURI(C(href));
    const bool absoluta = uri && !Vazio(reinterpret_cast<const xmlChar*>(uri->scheme));
    if (uri) xmlFreeURI(uri);
    if (absoluta && aceitas.size() < 16) aceitas.emplace_back(texto);
    return absoluta;
}

// The nodes of the document's tree are of the kinds written here, and its namespace
// declarations are ones libxml2 canonicalises.
bool ArvoreAceita(const xmlNode* n) {
    for (; n; n = n->next) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                for (const xmlNs* ns = n->nsDef; ns; ns = ns->next) {
                    if (ns->prefix && !*ns->prefix) return false;
                    if (Vazio(ns->href)) {
                        if (ns->prefix) return false;
                    } else if (!UriAbsoluta(ns->href)) {
                        return false;
                    }
                }
                if (!ArvoreAceita(n->children)) return false;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                break;
            default:
                return false;
        }
    }
    return true;
}

// The order of the attribute axis: attributes without namespace first, by name; then by
// namespace URI and name.
int CompararAtributos(const xmlAttr* a, const xmlAttr* b) {
    if (a->ns == b->ns) return xmlStrcmp(a->name, b->name);
    if (!a->ns) return -1;
    if (!b->ns) return 1;
    const int r = xmlStrcmp(a->ns->href, b->ns->href);
    return r != 0 ? r : xmlStrcmp(a->name, b->name);
}

class Escritor {
public:
    Escritor(const xmlNode* raiz, std::string& saida) : raiz_(raiz), out_(saida) {}

    bool Apice(const xmlNode* e) {
        // the namespaces in scope on the element, from the root down
        std::vector<const xmlNode*> ancestrais;
        for (const xmlNode* p = e->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) ancestrais.push_back(p);
        // inside the document's tree, the one checked
        const xmlNode* topo = ancestrais.empty() ? e : ancestrais.back();
        if (topo != raiz_) return false;
        for (auto it = ancestrais.rbegin(); it != ancestrais.rend(); ++it) {
            const xmlNode* a = *it;
            if (!Declarar(a)) return false;
            // an xml: attribute above would be inherited by the element's canonical form
            for (const xmlAttr* at = a->properties; at; at = at->next)
                if (at->ns && xmlStrEqual(at->ns->href, XML_XML_NAMESPACE)) return false;
        }
        return Elemento(e, true);
    }

private:
    // The declaration in scope for a prefix (null: the default namespace).
    const xmlNs* NoEscopo(const xmlChar* prefixo) const {
        for (auto it = escopo_.rbegin(); it != escopo_.rend(); ++it)
            if (MesmoPrefixo((*it)->prefix, prefixo)) return *it;
        return nullptr;
    }

    // The element's declarations put in scope; its own namespace must be the one in scope
    // for its prefix (libxml2 looks an element's namespaces up through its ancestors' own).
    bool Declarar(const xmlNode* e) {
        for (const xmlNs* ns = e->nsDef; ns; ns = ns->next) {
            for (const xmlNs* outro = e->nsDef; outro != ns; outro = outro->next)
                if (MesmoPrefixo(outro->prefix, ns->prefix)) return false;
            escopo_.push_back(ns);
        }
        return !e->ns || NoEscopo(e->ns->prefix) == e->ns;
    }

    void Nome(const xmlNode* e) { escrita::NomeQualificado(out_, e->ns, e->name); }

    void Namespace(const xmlNs* ns) {
        if (ns->prefix) {
            out_ += " xmlns:";
            out_ += C(ns->prefix);
            out_ += "=\"";
        } else {
            out_ += " xmlns=\"";
        }
        if (ns->href) out_ += C(ns->href);
        out_ += '"';
    }

    static bool OrdemDosNamespaces(const xmlNs* a, const xmlNs* b) { return xmlStrcmp(a->prefix, b->prefix) < 0; }

    bool Elemento(const xmlNode* e, bool apice) {
        const std::size_t escopoAntes = escopo_.size();
        const std::size_t nsAntes = ns_.size();
        out_ += '<';
        Nome(e);
        if (apice) {
            if (!Declarar(e)) return false;
            // every namespace in scope, the nearest declaration of each prefix
            for (auto it = escopo_.rbegin(); it != escopo_.rend(); ++it) {
                const xmlNs* ns = *it;
                if (NoEscopo(ns->prefix) != ns || EhNamespaceXml(ns)) continue;
                if (!ns->prefix && Vazio(ns->href)) continue;
                ns_.push_back(ns);
            }
        } else {
            // the element's declarations that change what its parent has in scope
            for (const xmlNs* ns = e->nsDef; ns; ns = ns->next) {
                if (EhNamespaceXml(ns)) continue;
                const xmlNs* herdado = NoEscopo(ns->prefix);
                const xmlChar* antes = herdado && herdado->href ? herdado->href : reinterpret_cast<const xmlChar*>("");
                if (!xmlStrEqual(antes, ns->href ? ns->href : reinterpret_cast<const xmlChar*>(""))) ns_.push_back(ns);
            }
            if (!Declarar(e)) return false;
        }
        std::sort(ns_.begin() + static_cast<std::ptrdiff_t>(nsAntes), ns_.end(), OrdemDosNamespaces);
        for (std::size_t i = nsAntes; i < ns_.size(); ++i) Namespace(ns_[i]);
        ns_.resize(nsAntes);

        const std::size_t atAntes = atributos_.size();
        for (const xmlAttr* a = e->properties; a; a = a->next) {
            if (a->type != XML_ATTRIBUTE_NODE || (a->ns && !a->ns->prefix)) return false;
            atributos_.push_back(a);
        }
        const auto inicio = atributos_.begin() + static_cast<std::ptrdiff_t>(atAntes);
        std::sort(inicio, atributos_.end(),
                  [](const xmlAttr* a, const xmlAttr* b) { return CompararAtributos(a, b) < 0; });
        for (std::size_t i = atAntes; i < atributos_.size(); ++i) {
            const xmlAttr* a = atributos_[i];
            if (i > atAntes && CompararAtributos(atributos_[i - 1], a) == 0) return false;
            if (!Atributo(a)) return false;
        }
        atributos_.resize(atAntes);
        out_ += '>';

        for (const xmlNode* c = e->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE:
                    if (!Elemento(c, false)) return false;
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (c->content) Texto(c->content);
                    break;
                case XML_COMMENT_NODE:
                    break;
                case XML_PI_NODE:
                    out_ += "<?";
                    out_ += C(c->name);
                    if (!Vazio(c->content)) {
                        out_ += ' ';
                        Instrucao(c->content);
                    }
                    out_ += "?>";
                    break;
                default:
                    return false;
            }
        }
        out_ += "</";
        Nome(e);
        out_ += '>';
        escopo_.resize(escopoAntes);
        return true;
    }

    bool Atributo(const xmlAttr* a) {
        out_ += ' ';
        escrita::NomeQualificado(out_, a->ns, a->name);
        out_ += "=\"";
        for (const xmlNode* c = a->children; c; c = c->next) {
            if (c->type != XML_TEXT_NODE) return false;
            if (c->content) ValorDeAtributo(c->content);
        }
        out_ += '"';
        return true;
    }

    // Each byte that needs it written as its reference, the runs between them as they are.
    void Texto(const xmlChar* t) {
        escrita::Escapar(out_, t, [](char c) -> const char* {
            switch (c) {
                case '&': return "&amp;";
                case '<': return "&lt;";
                case '>': return "&gt;";
                case '\r': return "&#xD;";
                default: return nullptr;
            }
        });
    }

    void ValorDeAtributo(const xmlChar* t) {
        escrita::Escapar(out_, t, [](char c) -> const char* {
            switch (c) {
                case '&': return "&amp;";
                case '<': return "&lt;";
                case '"': return "&quot;";
                case '\t': return "&#x9;";
                case '\n': return "&#xA;";
                case '\r': return "&#xD;";
                default: return nullptr;
            }
        });
    }

    void Instrucao(const xmlChar* t) {
        escrita::Escapar(out_, t, [](char c) -> const char* { return c == '\r' ? "&#xD;" : nullptr; });
    }

    const xmlNode* raiz_;
    std::string& out_;
    std::vector<const xmlNs*> escopo_;
    std::vector<const xmlNs*> ns_;
    std::vector<const xmlAttr*> atributos_;
};

}  // namespace

bool CanonicoDoElemento(const xmlNode* elemento, std::string& saida) {
    if (!elemento || elemento->type != XML_ELEMENT_NODE || !elemento->doc) return false;
    xmlDoc* doc = elemento->doc;
    if (doc->charset != XML_CHAR_ENCODING_UTF8) return false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    if (!raiz || !ArvoreAceita(raiz)) return false;
    const std::size_t antes = saida.size();
    Escritor escritor(raiz, saida);
    if (escritor.Apice(elemento)) return true;
    saida.resize(antes);
    return false;
}

}  // namespace sefaz::sec

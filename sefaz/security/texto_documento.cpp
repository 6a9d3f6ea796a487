/*
 * Serializes a libxml2 document tree into a string by walking it recursively. Escritor appends
 * each node's markup to the caller's string and answers false at the first node it cannot write
 * faithfully. TextoDoDocumento accepts only elements, comments and processing instructions at the
 * top level, and cuts the string back to its prior length on any refusal.
 */
#include "sefaz/security/texto_documento.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>

#include "platform/text.h"
#include "sefaz/security/escrita_xml.h"

namespace sefaz::sec {

namespace {

using escrita::C;
using escrita::Vazio;

// Well-formed UTF-8 (libxml2's encoder writes anything else otherwise).
bool Utf8(const xmlChar* s) { return plat::IsValidUtf8(C(s)); }

// Holds a reference to the output, not a copy. A false answer may leave partial markup, which the
// caller removes.
class Escritor {
public:
    explicit Escritor(std::string& saida) : out_(saida) {}

    bool No(const xmlNode* n) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                return Elemento(n);
            case XML_TEXT_NODE:
                if (!n->content) return true;
                // A text node named xmlStringTextNoenc is meant to be written unescaped, which
                // this writer does not do, so it refuses.
                if (n->name == xmlStringTextNoenc || !Utf8(n->content)) return false;
                Texto(n->content);
                return true;
            case XML_CDATA_SECTION_NODE:
                if (Vazio(n->content)) {
                    out_ += "<![CDATA[]]>";
                    return true;
                }
                // A "]]>" inside would end the section early, so such content is refused rather
                // than split.
                if (std::strstr(C(n->content), "]]>") || !Utf8(n->content)) return false;
                out_ += "<![CDATA[";
                out_ += C(n->content);
                out_ += "]]>";
                return true;
            case XML_COMMENT_NODE:
                if (!n->content) return true;
                if (!Utf8(n->content)) return false;
                out_ += "<!--";
                out_ += C(n->content);
                out_ += "-->";
                return true;
            case XML_PI_NODE:
                out_ += "<?";
                out_ += C(n->name);
                if (n->content) {
                    if (!Utf8(n->content)) return false;
                    out_ += ' ';
                    out_ += C(n->content);
                }
                out_ += "?>";
                return true;
            default:
                // Entity references, DTDs and other node kinds are refused here.
                return false;
        }
    }

private:

    void Nome(const xmlNode* e) { escrita::NomeQualificado(out_, e->ns, e->name); }

    bool Elemento(const xmlNode* e) {
        out_ += '<';
        Nome(e);
        // Only the namespaces declared on this element are written, in their stored order. The xml
        // prefix is skipped because it is bound without a declaration.
        for (const xmlNs* ns = e->nsDef; ns; ns = ns->next) {
            if (ns->type != XML_NAMESPACE_DECL || !ns->href) continue;
            if (ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) continue;
            // The URI is written unescaped, so a quote would end the attribute value early.
            if (std::strchr(C(ns->href), '"')) return false;
            if (ns->prefix) {
                out_ += " xmlns:";
                out_ += C(ns->prefix);
            } else {
                out_ += " xmlns";
            }
            out_ += "=\"";
            out_ += C(ns->href);
            out_ += '"';
        }
        for (const xmlAttr* a = e->properties; a; a = a->next) {
            out_ += ' ';
            escrita::NomeQualificado(out_, a->ns, a->name);
            out_ += "=\"";
            // An attribute's value comes from its text children. An entity-reference child is
            // refused.
            for (const xmlNode* c = a->children; c; c = c->next) {
                if (c->type != XML_TEXT_NODE) return false;
                if (!c->content) continue;
                if (!Utf8(c->content)) return false;
                ValorDeAtributo(c->content);
            }
            out_ += '"';
        }
        // An element is always written with an opening tag and a closing tag, never as an
        // empty-element tag, so an empty <a/> comes out as <a></a>.
        out_ += '>';
        for (const xmlNode* c = e->children; c; c = c->next)
            if (!No(c)) return false;
        out_ += "</";
        Nome(e);
        out_ += '>';
        return true;
    }

    void Texto(const xmlChar* t) {
        escrita::Escapar(out_, t, [](char c) -> const char* {
            switch (c) {
                case '<': return "&lt;";
                case '>': return "&gt;";
                case '&': return "&amp;";
                // A carriage return is written as a character reference so that a later parse does
                // not normalize it away as a line end.
                case '\r': return "&#13;";
                default: return nullptr;
            }
        });
    }

    void ValorDeAtributo(const xmlChar* t) {
        escrita::Escapar(out_, t, [](char c) -> const char* {
            switch (c) {
                // Tabs and line breaks become character references because attribute-value
                // normalization would otherwise turn them into spaces.
                case '\n': return "&#10;";
                case '\r': return "&#13;";
                case '\t': return "&#9;";
                case '"': return "&quot;";
                case '<': return "&lt;";
                case '>': return "&gt;";
                case '&': return "&amp;";
                default: return nullptr;
            }
        });
    }

    std::string& out_;
};

}  // namespace

bool TextoDoDocumento(const xmlDoc* documento, std::string& saida) {
    if (!documento || documento->type != XML_DOCUMENT_NODE) return false;
    // Length before writing, so a refusal can restore the caller's string exactly.
    const std::size_t antes = saida.size();
    Escritor escritor(saida);
    for (const xmlNode* n = documento->children; n; n = n->next) {
        if ((n->type != XML_ELEMENT_NODE && n->type != XML_COMMENT_NODE && n->type != XML_PI_NODE) ||
            !escritor.No(n)) {
            saida.resize(antes);
            return false;
        }
        // Each top-level node is followed by a line break, including the last one.
        saida += '\n';
    }
    return true;
}

}  // namespace sefaz::sec

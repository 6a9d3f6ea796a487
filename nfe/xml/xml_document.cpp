#include "nfe/xml/xml_document.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/value_text.h"
#include "nfe/xml/xmldsig.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

// The address sanitiser's poisoning of memory kept for reuse, where it runs (gcc says so by
// __SANITIZE_ADDRESS__, clang by __has_feature); nothing elsewhere.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

const char* kLibNaoCarregada = "Não foi possível carregar a biblioteca LibXml2.";

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string FromXml(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Content leaves libxml2 as UTF-8; bytes that are not valid UTF-8 are read as ANSI.
std::string DecodeContent(std::string s) { return nfe::xml::Utf8PelosBytes(std::move(s)); }

std::string LastLibXmlMessage() {
    const xmlError* e = xmlGetLastError();
    return e && e->message ? std::string(e->message) : std::string();
}

// Clears the uses of a namespace declaration of `element` that is going away.
void ForgetNs(xmlNode* element, xmlNs* ns) {
    if (element->type != XML_ELEMENT_NODE) return;
    if (element->ns == ns) element->ns = nullptr;
    for (xmlAttr* a = element->properties; a != nullptr; a = a->next)
        if (a->ns == ns) a->ns = nullptr;
    for (xmlNode* c = element->children; c != nullptr; c = c->next) ForgetNs(c, ns);
}

}  // namespace

// ---------------------------------------------------------------------------------------
namespace nfe::xml {

std::string DumpNode(xmlDoc* doc, xmlNode* node) {
    xmlBuffer* buf = xmlBufferCreate();
    if (!buf) return {};
    xmlNodeDump(buf, doc, node, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

std::string_view NamespaceDe(const xmlNode* node) {
    if (!node || !node->ns || !node->ns->href) return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

std::string_view NomeLocal(const xmlNode* node) {
    if (!node || !node->name) return {};
    std::string_view n = reinterpret_cast<const char*>(node->name);
    // libxml2 keeps a prefix nothing declares in the name
    if (!node->ns)
        if (const auto c = n.find(':'); c != std::string_view::npos) n.remove_prefix(c + 1);
    return n;
}

bool EhElemento(const xmlNode* node, std::string_view nome, std::string_view ns) {
    return node && node->type == XML_ELEMENT_NODE && NomeLocal(node) == nome && NamespaceDe(node) == ns;
}

bool EhElementoNFe(const xmlNode* node, std::string_view nome) {
    return EhElemento(node, nome, nfe::kNamespaceNFe) || EhElemento(node, nome, {});
}

bool EhElementoDSig(const xmlNode* node, std::string_view nome) {
    return EhElemento(node, nome, nfe::dsig::kNamespace);
}

bool EhElementoComoLido(const xmlNode* node, std::string_view nome, std::string_view ns) {
    if (!node || node->type != XML_ELEMENT_NODE || node->ns) return EhElemento(node, nome, ns);
    if (NomeLocal(node) != nome || xmlStrchr(node->name, ':')) return false;
    for (const xmlNode* n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (const xmlNs* d = n->nsDef; d; d = d->next)
            if (!d->prefix) return (d->href ? std::string_view(reinterpret_cast<const char*>(d->href)) : "") == ns;
    return ns.empty();
}

xmlNode* LocalizarElemento(xmlNode* inicio, bool (*eh)(const xmlNode*, std::string_view), std::string_view nome) {
    for (xmlNode* n = inicio; n;) {
        if (eh(n, nome)) return n;
        // depth first, in document order, never above `inicio`
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != inicio && !n->next) n = n->parent;
        if (!n || n == inicio) break;
        n = n->next;
    }
    return nullptr;
}

bool TemAssinaturaComoLida(const xmlNode* raiz) {
    const auto ehAssinatura = [](const xmlNode* n, std::string_view nome) {
        return EhElementoComoLido(n, nome, nfe::dsig::kNamespace);
    };
    return LocalizarElemento(const_cast<xmlNode*>(raiz), ehAssinatura, "Signature") != nullptr;
}

xmlNode* FilhoElemento(const xmlNode* pai, bool (*eh)(const xmlNode*, std::string_view), std::string_view nome) {
    for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
        if (eh(c, nome)) return c;
    return nullptr;
}

namespace {
// Puts the elements of the subtree that are in no namespace into `ns`, by their local name.
void ColocarNoNamespace(xmlNode* no, xmlNs* ns) {
    for (xmlNode* n = no; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (!n->ns) {
            const std::string local(NomeLocal(n));
            xmlNodeSetName(n, reinterpret_cast<const xmlChar*>(local.c_str()));
            xmlSetNs(n, ns);
        }
        ColocarNoNamespace(n->children, ns);
    }
}
}  // namespace

xmlNode* SeguinteElemento(const xmlNode* no, const xmlNode* raiz, bool (*eh)(const xmlNode*, std::string_view),
                          std::string_view nome) {
    for (const xmlNode* n = no; n && n != raiz; n = n->parent)
        for (xmlNode* irmao = n->next; irmao; irmao = irmao->next)
            if (xmlNode* achado = LocalizarElemento(irmao, eh, nome)) return achado;
    return nullptr;
}

std::string TextoDe(const xmlNode* no) {
    if (!no) return {};
    xmlChar* c = xmlNodeGetContent(no);
    std::string out = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return out;
}

bool TemAtributo(const xmlNode* no, std::string_view nome) {
    const std::string n(nome);
    return no && no->type == XML_ELEMENT_NODE && xmlHasProp(no, reinterpret_cast<const xmlChar*>(n.c_str()));
}

void DefinirAtributo(xmlNode* no, std::string_view nome, std::string_view valor) {
    const std::string n(nome), v(valor);
    if (no && !xmlSetProp(no, reinterpret_cast<const xmlChar*>(n.c_str()), reinterpret_cast<const xmlChar*>(v.c_str())))
        throw EIbiraXmlException("Erro ao adicionar atributo");
}

std::string AtributoDe(const xmlNode* no, std::string_view nome) {
    if (!no || no->type != XML_ELEMENT_NODE) return {};
    const std::string n(nome);
    xmlChar* v = xmlGetNoNsProp(no, reinterpret_cast<const xmlChar*>(n.c_str()));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::string ElementoIsolado(const xmlNode* node, TNamespaces modo, std::string_view nsDosSemNamespace) {
    if (!node) return {};
    EnsureLibXml2();
    XmlDocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (!doc) throw EIbiraXmlException(kLibNaoCarregada);
    // The copy declares on itself what it uses of its ancestors' declarations.
    xmlNode* copia = xmlDocCopyNode(const_cast<xmlNode*>(node), doc.get(), 1);
    if (!copia) throw EIbiraXmlException("Erro ao copiar o elemento " + std::string(NomeLocal(node)));
    xmlDocSetRootElement(doc.get(), copia);
    if (modo != TNamespaces::Usados && node->doc) {
        bool padrao = false;
        if (xmlNs** escopo = xmlGetNsList(node->doc, node)) {
            for (xmlNs** ns = escopo; *ns; ++ns) {
                if (!(*ns)->prefix) padrao = true;
                const bool doEnvelope = modo == TNamespaces::NoEnvelope && !(*ns)->prefix &&
                                        xmlStrEqual((*ns)->href, reinterpret_cast<const xmlChar*>(nfe::kNamespaceNFe));
                if (!doEnvelope && !xmlSearchNs(doc.get(), copia, (*ns)->prefix))
                    xmlNewNs(copia, (*ns)->href, (*ns)->prefix);
            }
            xmlFree(escopo);
        }
        // An element written with a prefix where no default namespace applied must not take
        // one from where it is put: that would change what canonicalisation sees in it.
        if (!padrao && node->ns) xmlNewNs(copia, reinterpret_cast<const xmlChar*>(""), nullptr);
    }
    if (modo == TNamespaces::NoEnvelope) {
        // the layout's default namespace stays the envelope's, unless the element declared it
        auto padraoNFe = [](const xmlNs* n) {
            return !n->prefix && xmlStrEqual(n->href, reinterpret_cast<const xmlChar*>(nfe::kNamespaceNFe));
        };
        bool proprio = false;
        for (const xmlNs* n = node->nsDef; n; n = n->next) proprio = proprio || padraoNFe(n);
        for (xmlNs** link = &copia->nsDef; *link && !proprio;) {
            xmlNs* n = *link;
            if (!padraoNFe(n)) {
                link = &n->next;
                continue;
            }
            *link = n->next;
            n->next = nullptr;
            ForgetNs(copia, n);
            xmlFreeNs(n);
        }
    }
    if (!nsDosSemNamespace.empty() && !copia->ns) {
        const std::string href(nsDosSemNamespace);
        // (a default namespace already declared on it is left as it is)
        if (xmlNs* ns = xmlNewNs(copia, reinterpret_cast<const xmlChar*>(href.c_str()), nullptr))
            ColocarNoNamespace(copia, ns);
    }
    return DumpNode(doc.get(), copia);
}

namespace {

// The declarations ElementoIsolado would put on the element beyond its own, as attribute
// text (" xmlns:p=\"uri\""), read from a copy made the same way.
std::string DeclaracoesQueFaltam(const xmlNode* node, TNamespaces modo) {
    std::string erro;
    const std::string isolado = ElementoIsolado(node, modo);
    const auto doc = ParseXmlSafely(isolado, erro);
    const xmlNode* copia = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!copia) return {};
    auto escapar = [](const xmlChar* v) {
        std::string out;
        for (const char* c = v ? reinterpret_cast<const char*>(v) : ""; *c; ++c) {
            switch (*c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '"': out += "&quot;"; break;
                default: out += *c;
            }
        }
        return out;
    };
    std::string texto;
    for (const xmlNs* n = copia->nsDef; n; n = n->next) {
        bool propria = false;
        for (const xmlNs* p = node->nsDef; p && !propria; p = p->next)
            propria = xmlStrEqual(p->prefix, n->prefix) && xmlStrEqual(p->href, n->href);
        if (propria) continue;
        texto += n->prefix ? " xmlns:" + std::string(reinterpret_cast<const char*>(n->prefix)) : std::string(" xmlns");
        texto += "=\"" + escapar(n->href) + "\"";
    }
    return texto;
}

// The search of a pass for the element at `caminho` (the positions of it and its ancestors among
// their parents' child elements): where, in the text as the parser reads it, its start tag ends
// and the element ends.
struct TBuscaDoElemento {
    std::vector<int> caminho;   // what is looked for
    std::vector<int> contagem;  // child elements seen at each open depth
    long fimDaAbertura = -1, fim = -1;
};

bool NoCaminho(const TBuscaDoElemento& t) {
    if (t.contagem.size() - 1 != t.caminho.size()) return false;
    for (std::size_t i = 0; i < t.caminho.size(); ++i)
        if (t.contagem[i] - 1 != t.caminho[i]) return false;
    return true;
}

// The element whose start tag's name and attributes end before `fimDaAbertura` and whose end
// tag ends at `fim`, cut out of the text its document was parsed from, with the declarations
// `modo` asks for that its start tag lacks put right after its name; written anew when the
// text does not hold it there.
std::string Cortado(std::string_view texto, const xmlNode* node, TNamespaces modo, std::size_t fimDaAbertura,
                    std::size_t fim) {
    if (fimDaAbertura == 0 || fim <= fimDaAbertura || fim > texto.size()) return ElementoIsolado(node, modo);
    // No "<" stands inside a start tag (an attribute value writes it as a reference): the
    // last one before the end of the start tag opens it.
    const std::size_t inicio = texto.rfind('<', fimDaAbertura - 1);
    std::string nome = node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix) + std::string(":")
                                                    : std::string();
    nome += reinterpret_cast<const char*>(node->name);
    const std::size_t depoisDoNome = inicio + 1 + nome.size();
    if (inicio == std::string_view::npos || texto.compare(inicio + 1, nome.size(), nome) != 0 ||
        depoisDoNome > texto.size())
        return ElementoIsolado(node, modo);
    return std::string(texto.substr(inicio, depoisDoNome - inicio)) + DeclaracoesQueFaltam(node, modo) +
           std::string(texto.substr(depoisDoNome, fim - depoisDoNome));
}

}  // namespace

std::string TextoDoElemento(std::string_view texto, const xmlNode* node, TNamespaces modo) {
    if (!node || !node->doc) return ElementoIsolado(node, modo);
    // the text from where ParseXmlSafely reads it; one it reads in another encoding counts its
    // bytes otherwise, and the element is written anew
    const std::size_t leitura = InicioDaLeituraEmUtf8(texto);
    if (leitura == std::string_view::npos) return ElementoIsolado(node, modo);
    texto.remove_prefix(leitura);
    TBuscaDoElemento t;
    for (const xmlNode* n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        int pos = 0;
        for (const xmlNode* p = n->prev; p; p = p->prev)
            if (p->type == XML_ELEMENT_NODE) ++pos;
        t.caminho.insert(t.caminho.begin(), pos);
    }
    t.contagem.push_back(0);
    // only where the elements start and end is followed: nothing is built or expanded
    PassarSemArvore(texto, &t, [](xmlSAXHandler& sax) {
        sax.startElementNs = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                                const xmlChar**) {
            auto* ctx = static_cast<xmlParserCtxt*>(c);
            auto* tr = static_cast<TBuscaDoElemento*>(ctx->_private);
            ++tr->contagem.back();
            tr->contagem.push_back(0);
            if (tr->fimDaAbertura < 0 && NoCaminho(*tr)) tr->fimDaAbertura = xmlByteConsumed(ctx);
        };
        sax.endElementNs = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
            auto* ctx = static_cast<xmlParserCtxt*>(c);
            auto* tr = static_cast<TBuscaDoElemento*>(ctx->_private);
            if (tr->fimDaAbertura >= 0 && tr->fim < 0 && NoCaminho(*tr)) {
                tr->fim = xmlByteConsumed(ctx);
                xmlStopParser(ctx);
            }
            tr->contagem.pop_back();
        };
    });
    // (-1: not met, written anew as 0 is)
    return Cortado(texto, node, modo, static_cast<std::size_t>(std::max(t.fimDaAbertura, 0L)),
                   static_cast<std::size_t>(std::max(t.fim, 0L)));
}

std::string TextoDoElemento(std::string_view texto, const xmlNode* node, TNamespaces modo,
                            const TLugaresDosElementos& lugares) {
    const auto t = lugares.De(node);
    if (!t) return TextoDoElemento(texto, node, modo);
    return Cortado(texto, node, modo, t->fimDaAbertura, t->fim);
}

}  // namespace nfe::xml

// ---------------------------------------------------------------------------------------
namespace {

template <typename Vec>
auto ItemAt(const Vec& items, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        throw EIbiraXmlException(plat::Format("Índice fora da lista: %d", index));
    return items[static_cast<std::size_t>(index)].get();
}

// The name as Find compares it: whole, or (anyNs) the part after the first ":". The node's
// name is not measured first: the readers look up every row of a group by name.
bool SameName(const xmlNode* node, std::string_view name, bool anyNs) {
    const char* n = node->name ? reinterpret_cast<const char*>(node->name) : "";
    if (anyNs)
        if (const char* c = std::strchr(n, ':')) n = c + 1;
    // most names differ in their first letter: no call for those
    if (name.empty()) return *n == '\0';
    return *n == name.front() && std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == '\0';
}

template <typename Vec>
TIbiraXmlNode* First(const Vec& items, std::string_view name, bool anyNs) {
    for (const auto& n : items)
        if (SameName(n->XmlNode(), name, anyNs)) return n.get();
    return nullptr;
}

template <typename Vec>
TIbiraXmlNodeArray Matching(const Vec& items, std::string_view name, bool anyNs) {
    TIbiraXmlNodeArray out;
    for (const auto& n : items)
        if (SameName(n->XmlNode(), name, anyNs)) out.push_back(n.get());
    return out;
}

}  // namespace

TIbiraXmlNode* TIbiraXMLNodeList::Items(int index) const { return ItemAt(Itens(), index); }

TIbiraXmlNode* TIbiraXMLNodeList::Find(std::string_view name) const { return First(Itens(), name, false); }

TIbiraXmlNodeArray TIbiraXMLNodeList::FindAll(std::string_view name) const { return Matching(Itens(), name, false); }

TIbiraXmlNode* TIbiraXMLNodeList::FindAnyNs(std::string_view name) const { return First(Itens(), name, true); }

TIbiraXmlNodeArray TIbiraXMLNodeList::FindAllAnyNs(std::string_view name) const { return Matching(Itens(), name, true); }

TIbiraXmlNode* TIbiraXMLNodeList::FindNs(std::string_view name, std::string_view ns) const {
    for (const auto& n : Itens())
        if (nfe::xml::EhElemento(n->XmlNode(), name, ns)) return n.get();
    return nullptr;
}

namespace {
template <typename Vec, typename T>
void RemoveFrom(Vec& items, T* item) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == item; });
    if (it == items.end()) throw EIbiraXmlException("Item não se encontra na lista.");
    items.erase(it);  // the wrapper's destructor releases the libxml2 structure
}
}  // namespace

void TIbiraXMLNodeList::Remove(TIbiraXmlNode* item) { RemoveFrom(Itens(), item); }

TIbiraXmlAttribute* TIbiraXMLAttributeList::Items(std::string_view name) const {
    for (const auto& a : Itens())
        if (a->Name() == name) return a.get();
    return nullptr;
}

TIbiraXmlAttribute* TIbiraXMLAttributeList::At(int index) const { return ItemAt(Itens(), index); }

void TIbiraXMLAttributeList::Remove(TIbiraXmlAttribute* item) { RemoveFrom(Itens(), item); }

TIbiraXmlNamespace* TIbiraXMLNamespaceList::Items(int index) const { return ItemAt(Itens(), index); }

TIbiraXmlNamespace* TIbiraXMLNamespaceList::Add(std::string_view href, std::string_view prefix) {
    const std::string h(href), p(prefix);
    auto& items = Itens();  // made before the tree changes, so that the new one is not wrapped twice
    xmlNs* ns = xmlNewNs(parent_->XmlNode(), X(h), p.empty() ? nullptr : X(p));
    if (!ns) throw EIbiraXmlException("Erro ao adicionar namespace");
    xmlSetNs(parent_->XmlNode(), ns);
    items.push_back(std::make_unique<TIbiraXmlNamespace>(parent_, ns));
    return items.back().get();
}

void TIbiraXMLNamespaceList::Remove(TIbiraXmlNamespace* item) { RemoveFrom(Itens(), item); }

// ---------------------------------------------------------------------------------------
TIbiraXmlAttribute::TIbiraXmlAttribute(TIbiraXmlNode* node, xmlAttr* attr) : node_(node), attr_(attr) {}

TIbiraXmlAttribute::~TIbiraXmlAttribute() {
    if (release_ && attr_) xmlRemoveProp(attr_);
}

std::string TIbiraXmlAttribute::Name() const { return FromXml(attr_->name); }

void TIbiraXmlAttribute::Name(std::string_view name) {
    if (name.empty()) throw EIbiraXmlException("O nome do atributo não pode ser vazio.");
    const std::string content = Content();
    const std::string n(name);
    auto& items = node_->Attributes().Itens();  // made before the tree changes
    xmlNode* el = node_->XmlNode();
    xmlAttr* fresh = xmlSetProp(el, X(n), X(content));
    if (!fresh) throw EIbiraXmlException("Erro ao adicionar atributo");
    if (fresh != attr_) {
        xmlRemoveProp(attr_);
        attr_ = fresh;
        // the element already had an attribute of the new name: this wrapper now stands
        // for it, and its former wrapper goes without releasing anything
        auto other = std::find_if(items.begin(), items.end(),
                                  [&](const auto& p) { return p.get() != this && p->attr_ == fresh; });
        if (other != items.end()) {
            (*other)->release_ = false;
            items.erase(other);
        }
    }
    // the attribute now stands last among the element's attributes; so does its wrapper
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == this; });
    if (it != items.end()) std::rotate(it, it + 1, items.end());
}

std::string TIbiraXmlAttribute::Content() const {
    xmlChar* v = xmlGetNoNsProp(node_->XmlNode(), attr_->name);
    std::string out = FromXml(v);
    if (v) xmlFree(v);
    return DecodeContent(std::move(out));
}

void TIbiraXmlAttribute::Content(std::string_view content) {
    const std::string c(content);
    xmlAttr* a = xmlSetProp(node_->XmlNode(), attr_->name, X(c));
    if (a) attr_ = a;
}

// ---------------------------------------------------------------------------------------
TIbiraXmlNamespace::TIbiraXmlNamespace(TIbiraXmlNode* node, xmlNs* ns) : node_(node), ns_(ns) {}

TIbiraXmlNamespace::~TIbiraXmlNamespace() {
    if (!release_ || !ns_) return;
    xmlNode* el = node_->XmlNode();
    xmlNs** link = &el->nsDef;
    while (*link && *link != ns_) link = &(*link)->next;
    if (*link) *link = ns_->next;
    ns_->next = nullptr;
    ForgetNs(el, ns_);
    xmlFreeNs(ns_);
}

std::string TIbiraXmlNamespace::Prefixo() const { return FromXml(ns_->prefix); }

void TIbiraXmlNamespace::Prefixo(std::string_view prefix) {
    const std::string p(prefix);
    if (ns_->prefix) xmlFree(const_cast<xmlChar*>(ns_->prefix));
    ns_->prefix = p.empty() ? nullptr : xmlStrdup(X(p));
}

std::string TIbiraXmlNamespace::Content() const { return DecodeContent(FromXml(ns_->href)); }

void TIbiraXmlNamespace::Content(std::string_view href) {
    const std::string h(href);
    if (ns_->href) xmlFree(const_cast<xmlChar*>(ns_->href));
    ns_->href = xmlStrdup(X(h));
}

// ---------------------------------------------------------------------------------------
namespace {

// The memory of dropped wrappers, per thread, for the next ones (up to a bound). While a
// block waits it is poisoned for the address sanitiser (a no-op in other builds): a use of a
// dropped wrapper is still caught there, and the path the program runs is the one tested.
struct Livre {
    Livre* proximo;
};
constexpr std::size_t kMaximoGuardado = 4096;
// Plain values, usable at any moment of the thread's life.
thread_local Livre* livres = nullptr;
thread_local std::size_t guardados = 0;
thread_local bool devolucaoMarcada = false;

// The next block waiting, taken off the list and usable again.
Livre* TirarLivre() {
    Livre* l = livres;
    ASAN_UNPOISON_MEMORY_REGION(l, sizeof(TIbiraXmlNode));
    livres = l->proximo;
    --guardados;
    return l;
}

// At the end of the thread the memory kept goes back; a wrapper dropped after that gives
// its own back at once.
struct Devolucao {
    ~Devolucao() {
        while (livres) ::operator delete(TirarLivre());
        guardados = kMaximoGuardado;
    }
};

}  // namespace

void* TIbiraXmlNode::operator new(std::size_t tamanho) {
    if (tamanho == sizeof(TIbiraXmlNode) && livres) return TirarLivre();
    return ::operator new(tamanho);
}

void TIbiraXmlNode::operator delete(void* p, std::size_t tamanho) {
    if (!p) return;
    if (tamanho == sizeof(TIbiraXmlNode) && guardados < kMaximoGuardado) {
        if (!devolucaoMarcada) {
            devolucaoMarcada = true;
            thread_local Devolucao devolucao;  // made once per thread, undone at its end
            (void)devolucao;
        }
        auto* l = static_cast<Livre*>(p);
        l->proximo = livres;
        livres = l;
        ++guardados;
        ASAN_POISON_MEMORY_REGION(l, sizeof(TIbiraXmlNode));
        return;
    }
    ::operator delete(p);
}

TIbiraXmlNode::TIbiraXmlNode(TIbiraXmlDocument* document, xmlNode* node) : document_(document), node_(node) {
    if (!document) throw EIbiraXmlException("XmlDocument não pode ser nulo.");
    if (!node) throw EIbiraXmlException("XmlNode não pode ser nulo.");
}

void TIbiraXMLNodeList::Montar() const {
    feito_ = true;
    const xmlNode* no = parent_->XmlNode();
    // an entity reference's children are the entity's own: never wrapped
    if (no->type != XML_ELEMENT_NODE && no->type != XML_DOCUMENT_FRAG_NODE) return;
    if (!no->children) return;
    // one allocation for the list, not one per doubling
    if (no->children != no->last) {
        std::size_t n = 0;
        for (xmlNode* c = no->children; c != nullptr; c = c->next) ++n;
        items_.reserve(n);
    }
    for (xmlNode* c = no->children; c != nullptr; c = c->next)
        items_.push_back(std::make_unique<TIbiraXmlNode>(parent_->Document(), c));
}

void TIbiraXMLAttributeList::Montar() const {
    feito_ = true;
    const xmlNode* no = parent_->XmlNode();
    if (no->type != XML_ELEMENT_NODE || !no->properties) return;
    if (no->properties->next) {
        std::size_t n = 0;
        for (xmlAttr* a = no->properties; a != nullptr; a = a->next) ++n;
        items_.reserve(n);
    }
    for (xmlAttr* a = no->properties; a != nullptr; a = a->next)
        items_.push_back(std::make_unique<TIbiraXmlAttribute>(parent_, a));
}

void TIbiraXMLNamespaceList::Montar() const {
    feito_ = true;
    const xmlNode* no = parent_->XmlNode();
    if (no->type != XML_ELEMENT_NODE) return;
    for (xmlNs* ns = no->nsDef; ns != nullptr; ns = ns->next)
        items_.push_back(std::make_unique<TIbiraXmlNamespace>(parent_, ns));
}

namespace {

// The wrappers of `items` made to stand for the structures of libxml2's list from `primeiro`
// (linked by `next`): a wrapper whose structure is still in the list is kept, in the list's
// order; the others let go of theirs (freed or moved by the change) without releasing
// them (`soltar`); a structure without one gets a new wrapper from `novo`.
template <class W, class S, class Ptr, class Novo, class Soltar>
void Ressincronizar(std::vector<std::unique_ptr<W>>& items, S* primeiro, Ptr W::*ptr, Novo novo, Soltar soltar) {
    std::size_t i = 0;
    S* s = primeiro;
    for (; s && i < items.size() && (*items[i]).*ptr == s; s = s->next) ++i;
    if (!s && i == items.size()) return;
    std::vector<std::unique_ptr<W>> antigos(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(i)),
                                            std::make_move_iterator(items.end()));
    items.resize(i);
    std::size_t cursor = 0;
    for (; s; s = s->next) {
        std::unique_ptr<W> w;
        // the old order is mostly kept: look from where the last one was found
        for (std::size_t k = 0; k < antigos.size() && !w; ++k) {
            const std::size_t j = (cursor + k) % antigos.size();
            if (antigos[j] && (*antigos[j]).*ptr == s) {
                w = std::move(antigos[j]);
                cursor = j + 1;
            }
        }
        items.push_back(w ? std::move(w) : novo(s));
    }
    for (auto& a : antigos)
        if (a) soltar(*a);
}

}  // namespace

void TIbiraXmlNode::Resync() {
    // a list whose wrappers were never made is made from the tree as it stands when asked
    const bool elemento = node_->type == XML_ELEMENT_NODE;
    if (namespaces_.feito_) {
        Ressincronizar(
            namespaces_.items_, elemento ? node_->nsDef : nullptr, &TIbiraXmlNamespace::ns_,
            [this](xmlNs* ns) { return std::make_unique<TIbiraXmlNamespace>(this, ns); },
            [](TIbiraXmlNamespace& n) { n.release_ = false; });
    }
    if (attributes_.feito_) {
        Ressincronizar(
            attributes_.items_, elemento ? node_->properties : nullptr, &TIbiraXmlAttribute::attr_,
            [this](xmlAttr* a) { return std::make_unique<TIbiraXmlAttribute>(this, a); },
            [](TIbiraXmlAttribute& a) { a.release_ = false; });
    }
    if (!childrens_.feito_) return;
    // an entity reference's children are the entity's own: never wrapped
    const bool comFilhos = elemento || node_->type == XML_DOCUMENT_FRAG_NODE;
    Ressincronizar(
        childrens_.items_, comFilhos ? node_->children : nullptr, &TIbiraXmlNode::node_,
        [this](xmlNode* c) { return std::make_unique<TIbiraXmlNode>(document_, c); },
        [](TIbiraXmlNode& n) { n.release_ = false; });
    // a kept wrapper stands for its structure, whose own children may have changed
    for (auto& c : childrens_.items_) c->Resync();
}

void TIbiraXmlNode::DropWrappers() {
    for (auto& c : childrens_.items_) c->release_ = false;
    for (auto& a : attributes_.items_) a->release_ = false;
    for (auto& n : namespaces_.items_) n->release_ = false;
    childrens_.items_.clear();
    attributes_.items_.clear();
    namespaces_.items_.clear();
}

TIbiraXmlNode::~TIbiraXmlNode() {
    // the libxml2 subtree goes in one piece; the wrappers below only let go of it
    DropWrappers();
    if (release_ && node_) {
        xmlUnlinkNode(node_);
        xmlFreeNode(node_);
    }
}

void TIbiraXmlNode::SetDocumentTree(TIbiraXmlDocument* document) {
    // the wrappers below a node always stand in its document (they are attached only here)
    if (document_ == document) return;
    document_ = document;
    for (auto& c : childrens_.items_) c->SetDocumentTree(document);
}

std::string TIbiraXmlNode::Name() const { return FromXml(node_->name); }

void TIbiraXmlNode::Name(std::string_view name) {
    if (name.empty()) throw EIbiraXmlException("O nome do nó não pode ser vazio.");
    const std::string n(name);
    xmlNodeSetName(node_, X(n));
}

std::string TIbiraXmlNode::LocalName() const {
    std::string n = Name();
    const auto c = n.find(':');
    return c == std::string::npos ? n : n.substr(c + 1);
}

std::string TIbiraXmlNode::NamespaceURI() const { return std::string(nfe::xml::NamespaceDe(node_)); }

TIbiraXmlNodeType TIbiraXmlNode::NodeType() const {
    const int t = static_cast<int>(node_->type);
    if (t < 1 || t > 21) return TIbiraXmlNodeType::ntUnknown;
    return static_cast<TIbiraXmlNodeType>(t);
}

std::string TIbiraXmlNode::Content() const {
    // an element with no content, or with one text node (a field): its text as it stands,
    // without libxml2's copy
    if (node_->type == XML_ELEMENT_NODE) {
        const xmlNode* c = node_->children;
        if (!c) return {};
        if (c == node_->last && c->type == XML_TEXT_NODE && c->content)
            return DecodeContent(reinterpret_cast<const char*>(c->content));
    }
    xmlChar* v = xmlNodeGetContent(node_);
    std::string out = FromXml(v);
    if (v) xmlFree(v);
    return DecodeContent(std::move(out));
}

void TIbiraXmlNode::SyncLastChild() {
    xmlNode* last = node_->last;
    if (!last || !childrens_.feito_) return;  // an unmade list takes it when it is made
    if (childrens_.items_.empty() || childrens_.items_.back()->node_ != last)
        childrens_.items_.push_back(std::make_unique<TIbiraXmlNode>(document_, last));
}

void TIbiraXmlNode::Content(std::string_view value) {
    static constexpr std::string_view kOpen = "<![CDATA[";
    const auto open = value.find(kOpen);
    if (open != std::string_view::npos) {
        std::string_view rest = value.substr(open + kOpen.size());
        const auto close = rest.find("]]>");
        if (close != std::string_view::npos) rest = rest.substr(0, close);
        AppendChild(document_->CreateCDATA(rest));
        return;
    }
    // libxml2 takes the text up to its first NUL, as it would from a C string
    const std::string_view texto = value.substr(0, value.find('\0'));
    xmlNodeAddContentLen(node_, reinterpret_cast<const xmlChar*>(texto.data()), static_cast<int>(texto.size()));
    SyncLastChild();
}

std::string TIbiraXmlNode::OuterXml() const { return nfe::xml::DumpNode(document_->XmlDoc(), node_); }

std::string TIbiraXmlNode::InnerXml() const {
    std::string out;
    for (xmlNode* c = node_->children; c != nullptr && node_->type != XML_ENTITY_REF_NODE; c = c->next)
        out += nfe::xml::DumpNode(document_->XmlDoc(), c);
    return out;
}

TIbiraXmlNode* TIbiraXmlNode::AddChild(std::string_view name, std::string_view ns, std::string_view prefix) {
    return AppendChild(document_->CreateElement(name, ns, prefix));
}

TIbiraXmlNode* TIbiraXmlNode::AppendChild(std::unique_ptr<TIbiraXmlNode> node) {
    if (!node) return nullptr;
    auto& items = childrens_.Itens();
    // a group written gets its elements one by one: room for several at once
    if (items.capacity() == 0) items.reserve(8);
    xmlNode* child = node->node_;
    xmlNode* result = xmlAddChild(node_, child);
    if (!result) throw EIbiraXmlException("Erro ao adicionar nó");
    if (result != child) {
        // libxml2 merged the text into an adjacent text node and freed the appended one
        node->node_ = nullptr;
        node->release_ = false;
        node.reset();
        if (result == node_) return this;
        SyncLastChild();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if ((*it)->node_ == result) return it->get();
        return nullptr;
    }
    node->SetDocumentTree(document_);
    items.push_back(std::move(node));
    return items.back().get();
}

TIbiraXmlNode* TIbiraXmlNode::InsertBefore(std::unique_ptr<TIbiraXmlNode> node, TIbiraXmlNode* ref) {
    if (!ref) return AppendChild(std::move(node));
    if (!node) return nullptr;
    auto& items = childrens_.Itens();
    auto pos = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == ref; });
    if (pos == items.end()) throw EIbiraXmlException("Item não se encontra na lista.");
    xmlNode* child = node->node_;
    xmlNode* result = xmlAddPrevSibling(ref->node_, child);
    if (!result) throw EIbiraXmlException("Erro ao adicionar nó");
    if (result != child) {
        // libxml2 merged the text into an adjacent text node and freed the inserted one
        node->node_ = nullptr;
        node->release_ = false;
        node.reset();
        Resync();
        for (auto& c : items)
            if (c->node_ == result) return c.get();
        return nullptr;
    }
    node->SetDocumentTree(document_);
    return items.insert(pos, std::move(node))->get();
}

TIbiraXmlAttribute* TIbiraXmlNode::SetAttribute(std::string_view name, std::string_view content) {
    const std::string n(name), c(content);
    auto& items = attributes_.Itens();  // made before the tree changes
    xmlAttr* a = xmlSetProp(node_, X(n), X(c));
    if (!a) throw EIbiraXmlException("Erro ao adicionar atributo");
    for (auto& w : items)
        if (w->attr_ == a) return w.get();  // an existing attribute got its new value
    items.push_back(std::make_unique<TIbiraXmlAttribute>(this, a));
    return items.back().get();
}

TIbiraXmlNamespace* TIbiraXmlNode::SetNamespace(std::string_view href, std::string_view prefix) {
    if (plat::Trim(href).empty()) throw EIbiraXmlException("Erro Namespace não pode ser vazio ou nulo");
    const std::string h(href), p = plat::Trim(prefix);
    auto& items = namespaces_.Itens();  // made before the tree changes
    xmlNs* ns = xmlNewNs(node_, X(h), p.empty() ? nullptr : X(std::string(prefix)));
    if (!ns) throw EIbiraXmlException("Erro ao adicionar namespace");
    items.push_back(std::make_unique<TIbiraXmlNamespace>(this, ns));
    return items.back().get();
}

void TIbiraXmlNode::SetText(std::string_view content) {
    for (auto& c : childrens_.Itens()) {
        if (c->node_->type == XML_TEXT_NODE) {
            childrens_.Remove(c.get());
            break;
        }
    }
    const std::string v(content);
    xmlNode* text = xmlNewDocText(document_->XmlDoc(), X(v));
    if (!text) throw EIbiraXmlException("Erro ao adicionar nó");
    AppendChild(std::make_unique<TIbiraXmlNode>(document_, text));
}

void TIbiraXmlNode::ImportXml(std::string_view xmlText) {
    if (xmlText.empty()) return;
    std::string error;
    auto temp = nfe::xml::ParseXmlSafely("<a>" + std::string(xmlText) + "</a>", error);
    if (!temp) throw EIbiraXmlException(error);
    xmlNode* wrapper = xmlDocGetRootElement(temp.get());
    for (xmlNode* c = wrapper ? wrapper->children : nullptr; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        xmlNode* copy = xmlDocCopyNode(c, document_->XmlDoc(), 1);
        if (!copy) throw EIbiraXmlException("Erro ao adicionar nó");
        AppendChild(std::make_unique<TIbiraXmlNode>(document_, copy));
    }
}

namespace {
template <typename Items, typename T>
bool NextOf(const Items& items, int& cursor, T*& out) {
    if (cursor < static_cast<int>(items.size())) {
        out = items[static_cast<std::size_t>(cursor++)].get();
        return true;
    }
    cursor = 0;
    out = nullptr;
    return false;
}
}  // namespace

bool TIbiraXmlNode::GetNextChild(TIbiraXmlNode*& node) { return NextOf(childrens_.Itens(), nextChild_, node); }
bool TIbiraXmlNode::GetNextAttribute(TIbiraXmlAttribute*& attribute) {
    return NextOf(attributes_.Itens(), nextAttribute_, attribute);
}
bool TIbiraXmlNode::GetNextNamespace(TIbiraXmlNamespace*& ns) {
    return NextOf(namespaces_.Itens(), nextNamespace_, ns);
}

int64_t TIbiraXmlNode::AsInteger() const {
    const std::string t = plat::Trim(Content());
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int64_t out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
        throw plat::EConvertError(plat::Format("'%s' não é um valor inteiro válido", t));
    return out;
}

double TIbiraXmlNode::AsDouble() const {
    const std::string t = plat::Trim(Content());
    double out = 0;
    if (!plat::TryStrToFloat(t, out))
        throw plat::EConvertError(plat::Format("'%s' não é um valor numérico válido", t));
    return out;
}

plat::TDateTime TIbiraXmlNode::AsDateTime(std::string_view format) const {
    return nfe::xml::TextToDateTime(Content(), nfe::xml::DateOrderOf(format));
}

plat::TDateTime TIbiraXmlNode::AsDate(std::string_view format) const {
    return plat::DateOf(AsDateTime(format));
}

plat::TDateTime TIbiraXmlNode::AsTime(std::string_view) const {
    const std::string t = plat::Trim(Content());
    // a time alone reads as a time of day on the zero date
    const plat::TDateTime dt = nfe::xml::TextToDateTime("1899-12-30T" + t, nfe::xml::DateOrder::YMD);
    return dt - plat::DateOf(dt);
}

// ---------------------------------------------------------------------------------------
TIbiraXmlDocument::TIbiraXmlDocument(std::string_view name, std::string_view ns, std::string_view prefix) {
    nfe::xml::EnsureLibXml2();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc_ && !name.empty()) {
        const std::string n(name);
        xmlNode* root = xmlNewDocNode(doc_, nullptr, X(n), nullptr);
        xmlDocSetRootElement(doc_, root);
        root_ = std::make_unique<TIbiraXmlNode>(this, root);
        if (!ns.empty()) root_->SetNamespace(ns, prefix);
    }
}

TIbiraXmlDocument::~TIbiraXmlDocument() {
    if (root_) root_->release_ = false;  // freed with the document
    root_.reset();
    if (doc_) xmlFreeDoc(doc_);
}

void TIbiraXmlDocument::Root(std::unique_ptr<TIbiraXmlNode> root) {
    root_.reset();  // frees the previous root element and its subtree
    if (!root) return;
    if (!doc_) throw EIbiraXmlException(kLibNaoCarregada);
    xmlDocSetRootElement(doc_, root->XmlNode());
    root->SetDocumentTree(this);
    root_ = std::move(root);
}

std::string TIbiraXmlDocument::Name() const { return doc_ ? FromXml(reinterpret_cast<const xmlChar*>(doc_->name)) : ""; }

std::unique_ptr<TIbiraXmlNode> TIbiraXmlDocument::CreateElement(std::string_view name, std::string_view ns,
                                                                std::string_view prefix) {
    if (!doc_) throw EIbiraXmlException(kLibNaoCarregada);
    const std::string n(name);
    xmlNode* el = xmlNewDocNode(doc_, nullptr, X(n), nullptr);
    if (!el) throw EIbiraXmlException("Erro ao adicionar nó");
    auto node = std::make_unique<TIbiraXmlNode>(this, el);
    if (!ns.empty()) node->SetNamespace(ns, prefix);
    return node;
}

std::unique_ptr<TIbiraXmlNode> TIbiraXmlDocument::CreateCDATA(std::string_view content) {
    if (!doc_) throw EIbiraXmlException(kLibNaoCarregada);
    xmlNode* cdata = xmlNewCDataBlock(doc_, reinterpret_cast<const xmlChar*>(content.data()),
                                      static_cast<int>(content.size()));
    if (!cdata) throw EIbiraXmlException("Erro ao adicionar nó");
    return std::make_unique<TIbiraXmlNode>(this, cdata);
}

void TIbiraXmlDocument::Clear() { root_.reset(); }

std::string TIbiraXmlDocument::Xml() const {
    if (!doc_) throw EIbiraXmlException(kLibNaoCarregada);
    xmlBuffer* buf = xmlBufferCreate();
    if (!buf) throw EIbiraXmlException(LastLibXmlMessage());
    xmlSaveCtxt* ctx = xmlSaveToBuffer(buf, "UTF-8", static_cast<int>(saveOptions_));
    if (!ctx) {
        xmlBufferFree(buf);
        throw EIbiraXmlException(LastLibXmlMessage());
    }
    const long r = xmlSaveDoc(ctx, doc_);
    xmlSaveClose(ctx);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (r == -1) throw EIbiraXmlException(LastLibXmlMessage());
    return out;
}

void TIbiraXmlDocument::SaveToFile(const std::string& filename) const { plat::WriteFileAtomic(filename, Xml()); }

void TIbiraXmlDocument::SaveToStream(std::ostream& stream) const {
    const std::string bytes = Xml();
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TIbiraXmlDocument::LoadFromXml(std::string_view xmlBytes, std::size_t tamanhoDado) {
    std::string error;
    auto parsed = nfe::xml::ParseXmlSafely(xmlBytes, error, false, tamanhoDado);
    if (!parsed) throw EIbiraXmlException(doc_ ? error : kLibNaoCarregada);
    if (root_) root_->release_ = false;
    root_.reset();
    if (doc_) xmlFreeDoc(doc_);
    doc_ = parsed.release();
    if (!saveOptionsSet_) saveOptions_ = soAsXML;
    xmlNode* root = xmlDocGetRootElement(doc_);
    if (!root) throw EIbiraXmlException("Documento XML sem elemento raiz.");
    root_ = std::make_unique<TIbiraXmlNode>(this, root);
}

void TIbiraXmlDocument::ResyncNodes() {
    xmlNode* raiz = doc_ ? xmlDocGetRootElement(doc_) : nullptr;
    if (root_ && raiz && root_->node_ == raiz) {
        root_->Resync();
        return;
    }
    if (root_) root_->release_ = false;  // the libxml2 tree stays as it is
    root_.reset();
    if (xmlNode* root = doc_ ? xmlDocGetRootElement(doc_) : nullptr) root_ = std::make_unique<TIbiraXmlNode>(this, root);
}

void TIbiraXmlDocument::LoadFromFile(const std::string& filename) {
    nfe::xml::LerArquivoXmlCom(filename, [&](const std::string& bytes) { LoadFromXml(bytes); });
}

void TIbiraXmlDocument::LoadFromStream(std::istream& stream) {
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    LoadFromXml(bytes);
}

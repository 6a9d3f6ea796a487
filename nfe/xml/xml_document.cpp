#include "nfe/xml/xml_document.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "nfe/xml/value_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

const char* kLibNaoCarregada = "Não foi possível carregar a biblioteca LibXml2.";

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string FromXml(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Content leaves libxml2 as UTF-8; bytes that are not valid UTF-8 are read as ANSI.
std::string DecodeContent(std::string s) {
    return plat::IsValidUtf8(s) ? s : plat::AnsiToUtf8(s);
}

std::string LastLibXmlMessage() {
    const xmlError* e = xmlGetLastError();
    return e && e->message ? std::string(e->message) : std::string();
}

// Removes every reference to a declared entity under `node` (attribute values included).
void DropEntityRefs(xmlNode* node) {
    for (xmlNode* c = node; c != nullptr;) {
        xmlNode* next = c->next;
        if (c->type == XML_ENTITY_REF_NODE) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else {
            if (c->type == XML_ELEMENT_NODE) {
                for (xmlAttr* a = c->properties; a != nullptr; a = a->next)
                    if (a->children) DropEntityRefs(a->children);
            }
            if (c->children && c->type != XML_ENTITY_DECL) DropEntityRefs(c->children);
        }
        c = next;
    }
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

void EnsureLibXml2() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

int SafeParseOptions() {
    return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

void XmlDocDeleter::operator()(xmlDoc* doc) const {
    if (doc) xmlFreeDoc(doc);
}

XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error) {
    EnsureLibXml2();
    error.clear();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "Documento XML grande demais.";
        return nullptr;
    }
    const char* data = bytes.empty() ? "" : bytes.data();
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(data, static_cast<int>(bytes.size()));
    if (!ctxt) {
        error = bytes.empty() ? "Documento XML vazio." : kLibNaoCarregada;
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, SafeParseOptions());
    // A new context starts from libxml2's process-wide defaults, which any library in the
    // process may have changed: the settings that matter are forced here, per call.
    ctxt->options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                       XML_PARSE_XINCLUDE | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    ctxt->pedantic = 0;
    ctxt->keepBlanks = 1;
    if (ctxt->sax) ctxt->sax->ignorableWhitespace = ctxt->sax->characters;
    xmlParseDocument(ctxt);
    XmlDocPtr doc;
    if (ctxt->wellFormed && ctxt->myDoc) {
        doc.reset(ctxt->myDoc);
    } else {
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        error = e && e->message ? std::string(e->message) : std::string("Documento XML vazio ou inválido.");
    }
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (doc) {
        if (doc->children) DropEntityRefs(doc->children);
        for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
            if (!dtd) continue;
            xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
            xmlFreeDtd(dtd);
        }
        doc->intSubset = nullptr;
        doc->extSubset = nullptr;
    }
    return doc;
}

std::string DumpNode(xmlDoc* doc, xmlNode* node) {
    xmlBuffer* buf = xmlBufferCreate();
    if (!buf) return {};
    xmlNodeDump(buf, doc, node, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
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
    return std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == '\0';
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

TIbiraXmlNode* TIbiraXMLNodeList::Items(int index) const { return ItemAt(items_, index); }

TIbiraXmlNode* TIbiraXMLNodeList::Find(std::string_view name) const { return First(items_, name, false); }

TIbiraXmlNodeArray TIbiraXMLNodeList::FindAll(std::string_view name) const { return Matching(items_, name, false); }

TIbiraXmlNode* TIbiraXMLNodeList::FindAnyNs(std::string_view name) const { return First(items_, name, true); }

TIbiraXmlNodeArray TIbiraXMLNodeList::FindAllAnyNs(std::string_view name) const { return Matching(items_, name, true); }

namespace {
template <typename Vec, typename T>
void RemoveFrom(Vec& items, T* item) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == item; });
    if (it == items.end()) throw EIbiraXmlException("Item não se encontra na lista.");
    items.erase(it);  // the wrapper's destructor releases the libxml2 structure
}
}  // namespace

void TIbiraXMLNodeList::Remove(TIbiraXmlNode* item) { RemoveFrom(items_, item); }

TIbiraXmlAttribute* TIbiraXMLAttributeList::Items(std::string_view name) const {
    for (const auto& a : items_)
        if (a->Name() == name) return a.get();
    return nullptr;
}

TIbiraXmlAttribute* TIbiraXMLAttributeList::At(int index) const { return ItemAt(items_, index); }

void TIbiraXMLAttributeList::Remove(TIbiraXmlAttribute* item) { RemoveFrom(items_, item); }

TIbiraXmlNamespace* TIbiraXMLNamespaceList::Items(int index) const { return ItemAt(items_, index); }

TIbiraXmlNamespace* TIbiraXMLNamespaceList::Add(std::string_view href, std::string_view prefix) {
    const std::string h(href), p(prefix);
    xmlNs* ns = xmlNewNs(parent_->XmlNode(), X(h), p.empty() ? nullptr : X(p));
    if (!ns) throw EIbiraXmlException("Erro ao adicionar namespace");
    xmlSetNs(parent_->XmlNode(), ns);
    items_.push_back(std::make_unique<TIbiraXmlNamespace>(parent_, ns));
    return items_.back().get();
}

void TIbiraXMLNamespaceList::Remove(TIbiraXmlNamespace* item) { RemoveFrom(items_, item); }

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
    xmlNode* el = node_->XmlNode();
    xmlAttr* fresh = xmlSetProp(el, X(n), X(content));
    if (!fresh) throw EIbiraXmlException("Erro ao adicionar atributo");
    auto& items = node_->Attributes().items_;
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
TIbiraXmlNode::TIbiraXmlNode(TIbiraXmlDocument* document, xmlNode* node) : document_(document), node_(node) {
    if (!document) throw EIbiraXmlException("XmlDocument não pode ser nulo.");
    if (!node) throw EIbiraXmlException("XmlNode não pode ser nulo.");
    if (node->type == XML_ELEMENT_NODE) {
        for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next)
            namespaces_.items_.push_back(std::make_unique<TIbiraXmlNamespace>(this, ns));
        for (xmlAttr* a = node->properties; a != nullptr; a = a->next)
            attributes_.items_.push_back(std::make_unique<TIbiraXmlAttribute>(this, a));
    }
    // an entity reference's children are the entity's own: never wrapped
    if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) {
        for (xmlNode* c = node->children; c != nullptr; c = c->next)
            childrens_.items_.push_back(std::make_unique<TIbiraXmlNode>(document, c));
    }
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

std::string TIbiraXmlNode::NamespaceURI() const {
    return node_->ns ? FromXml(node_->ns->href) : std::string();
}

TIbiraXmlNodeType TIbiraXmlNode::NodeType() const {
    const int t = static_cast<int>(node_->type);
    if (t < 1 || t > 21) return TIbiraXmlNodeType::ntUnknown;
    return static_cast<TIbiraXmlNodeType>(t);
}

std::string TIbiraXmlNode::Content() const {
    xmlChar* v = xmlNodeGetContent(node_);
    std::string out = FromXml(v);
    if (v) xmlFree(v);
    return DecodeContent(std::move(out));
}

void TIbiraXmlNode::SyncLastChild() {
    xmlNode* last = node_->last;
    if (!last) return;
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
    const std::string v(value);
    xmlNodeAddContent(node_, X(v));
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
        for (auto it = childrens_.items_.rbegin(); it != childrens_.items_.rend(); ++it)
            if ((*it)->node_ == result) return it->get();
        return nullptr;
    }
    node->SetDocumentTree(document_);
    childrens_.items_.push_back(std::move(node));
    return childrens_.items_.back().get();
}

TIbiraXmlAttribute* TIbiraXmlNode::SetAttribute(std::string_view name, std::string_view content) {
    const std::string n(name), c(content);
    xmlAttr* a = xmlSetProp(node_, X(n), X(c));
    if (!a) throw EIbiraXmlException("Erro ao adicionar atributo");
    for (auto& w : attributes_.items_)
        if (w->attr_ == a) return w.get();  // an existing attribute got its new value
    attributes_.items_.push_back(std::make_unique<TIbiraXmlAttribute>(this, a));
    return attributes_.items_.back().get();
}

TIbiraXmlNamespace* TIbiraXmlNode::SetNamespace(std::string_view href, std::string_view prefix) {
    if (plat::Trim(href).empty()) throw EIbiraXmlException("Erro Namespace não pode ser vazio ou nulo");
    const std::string h(href), p = plat::Trim(prefix);
    xmlNs* ns = xmlNewNs(node_, X(h), p.empty() ? nullptr : X(std::string(prefix)));
    if (!ns) throw EIbiraXmlException("Erro ao adicionar namespace");
    namespaces_.items_.push_back(std::make_unique<TIbiraXmlNamespace>(this, ns));
    return namespaces_.items_.back().get();
}

void TIbiraXmlNode::SetText(std::string_view content) {
    for (auto& c : childrens_.items_) {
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

bool TIbiraXmlNode::GetNextChild(TIbiraXmlNode*& node) { return NextOf(childrens_.items_, nextChild_, node); }
bool TIbiraXmlNode::GetNextAttribute(TIbiraXmlAttribute*& attribute) {
    return NextOf(attributes_.items_, nextAttribute_, attribute);
}
bool TIbiraXmlNode::GetNextNamespace(TIbiraXmlNamespace*& ns) {
    return NextOf(namespaces_.items_, nextNamespace_, ns);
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

void TIbiraXmlDocument::LoadFromXml(std::string_view xmlBytes) {
    std::string error;
    auto parsed = nfe::xml::ParseXmlSafely(xmlBytes, error);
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

void TIbiraXmlDocument::LoadFromFile(const std::string& filename) { LoadFromXml(plat::ReadFileBytes(filename)); }

void TIbiraXmlDocument::LoadFromStream(std::istream& stream) {
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    LoadFromXml(bytes);
}

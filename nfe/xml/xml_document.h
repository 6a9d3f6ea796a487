#pragma once
// A small object layer over a libxml2 tree. Every wrapper owns the libxml2 structure it
// wraps: the wrapper tree mirrors the libxml2 tree one to one, and destroying a wrapper
// that stands on its own (removed from its list, or never attached) releases its
// structure. Texts are UTF-8; what libxml2 writes comes back as its bytes.
//
// The wrappers of a node's children, attributes and namespace declarations are made the
// first time that list is asked for (a note read walks only the elements it looks up, and
// a field written never has its text wrapped); once made, they stand until the node goes
// or ResyncNodes lets them go. Asking a list for its items, even through a const node, may
// so make them: a tree is read by one thread at a time.
//
// Every parse of text from outside goes through ParseXmlSafely (parse_seguro.h).
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "nfe/xml/parse_seguro.h"
#include "nfe/xml/xml_exception.h"
#include "platform/datetime.h"

class TIbiraXmlDocument;
class TIbiraXmlNode;
class TIbiraXmlAttribute;
class TIbiraXmlNamespace;

// libxml2 save flags; the value handed to libxml2 is the sum of the flags present.
enum TSaveOption : unsigned {
    soFormat = 1,            // indent
    soNoDeclaration = 2,     // no <?xml ...?>
    soNoEmptyTags = 4,       // <b></b>, never <b/>
    soNoXHTML = 8,
    soXHTML = 16,
    soAsXML = 32,
    soAsHTML = 64,
    soWhiteSpaceNonSig = 128,
};
using TSaveOptions = unsigned;

// ntUnknown, then libxml2's own numbering of node types.
enum class TIbiraXmlNodeType {
    ntUnknown = 0,
    ntElement,
    ntAttribute,
    ntText,
    ntCData,
    ntEntityRef,
    ntEntity,
    ntProcessingInstr,
    ntComment,
    ntDocument,
    ntDocType,
    ntDocFragment,
    ntNotation,
    ntHtmlDocument,
    ntDtd,
    ntElementDeclaration,
    ntAttributeDeclaration,
    ntEntityDeclaration,
    ntNamespaceDeclaration,
    ntXIncludeStart,
    ntXIncludeEnd,
    ntDocbDocument,
};

using TIbiraXmlNodeArray = std::vector<TIbiraXmlNode*>;

namespace nfe::xml {

// libxml2 output bytes of one node (no formatting).
std::string DumpNode(xmlDoc* doc, xmlNode* node);

// ---- Elements by namespace and local name
//
// The layout's elements are found on the parsed tree by what they are, whatever prefix a
// program wrote them with: a namespace URI and a local name. A name written with a prefix
// that nothing declares has no namespace; its local name is the part after the colon.

// The element's namespace URI; empty when it has none.
std::string_view NamespaceDe(const xmlNode* node);
// The element's local name.
std::string_view NomeLocal(const xmlNode* node);
// An element of that local name in that namespace (`ns` empty: in no namespace).
bool EhElemento(const xmlNode* node, std::string_view nome, std::string_view ns);
// An element of the NF-e layout: in its namespace, or in none (a text written without the
// layout's declaration still names the layout's elements).
bool EhElementoNFe(const xmlNode* node, std::string_view nome);
// An XML-DSig element (in the XML-DSig namespace, whatever its prefix).
bool EhElementoDSig(const xmlNode* node, std::string_view nome);
// A tree built in memory holds an element declared as a default namespace without being
// put in it, as its text would read it back: its namespace is then the default one
// declared nearest above it (or on it). Elements with a namespace, or written with a
// prefix, are taken as EhElemento takes them.
bool EhElementoComoLido(const xmlNode* node, std::string_view nome, std::string_view ns);
// A Signature element of XML-DSig anywhere in the tree of `raiz`, read as its text would read.
bool TemAssinaturaComoLida(const xmlNode* raiz);
// The first element in document order, `inicio` itself included, that satisfies `eh`.
xmlNode* LocalizarElemento(xmlNode* inicio, bool (*eh)(const xmlNode*, std::string_view), std::string_view nome);
// The first child element of `pai` that satisfies `eh`.
xmlNode* FilhoElemento(const xmlNode* pai, bool (*eh)(const xmlNode*, std::string_view), std::string_view nome);
// The first element that satisfies `eh` after `no` in document order, outside it (the next
// of a list of such elements), never above `raiz`.
xmlNode* SeguinteElemento(const xmlNode* no, const xmlNode* raiz, bool (*eh)(const xmlNode*, std::string_view),
                          std::string_view nome);
// The text of a node and its descendants; empty for none.
std::string TextoDe(const xmlNode* no);
// The value of an attribute without namespace; empty when the element or the attribute is missing.
std::string AtributoDe(const xmlNode* no, std::string_view nome);
bool TemAtributo(const xmlNode* no, std::string_view nome);
void DefinirAtributo(xmlNode* no, std::string_view nome, std::string_view valor);

// Which namespace declarations an element taken out of its document carries.
enum class TNamespaces {
    // those its elements and attributes use: a piece of an answer, standing on its own as
    // its sender wrote it
    Usados,
    // every one in scope where it stood: what inclusive canonicalisation saw there, so a
    // signature over it (or inside it) verifies wherever the element is put
    EmEscopo,
    // as EmEscopo, but the layout's namespace as the default one, which the nfeProc envelope
    // it goes back into declares: a piece of a stored envelope, written as it stands there
    NoEnvelope,
};
// The element as a text of its own (libxml2's bytes, UTF-8, no declaration), its
// namespaces declared on it as `modo` says. With `nsDosSemNamespace`, the elements that
// are in no namespace (the element itself among them) are put into that one, declared as
// the default namespace: the element written as its layout has it.
std::string ElementoIsolado(const xmlNode* node, TNamespaces modo, std::string_view nsDosSemNamespace = {});
// The element as `texto`, the text its document was parsed from, writes it: the bytes from
// its start tag to its end tag, where the parser finds them, with the declarations `modo`
// asks for that its start tag lacks put right after its name (a signed note keeps every
// byte it was signed with). When the text cannot give them (a text in another encoding, or
// not the one the document was parsed from), the element as ElementoIsolado writes it. A
// text with a document type declaration raises EIbiraXmlException.
std::string TextoDoElemento(std::string_view texto, const xmlNode* node, TNamespaces modo);
// The same where the parse that built the node noted where it stands (ParseXmlSafely with
// `lugares`, over `texto` itself): the text is not gone through again, the element is cut where
// the parse found it.
std::string TextoDoElemento(std::string_view texto, const xmlNode* node, TNamespaces modo,
                            const TLugaresDosElementos& lugares);

}  // namespace nfe::xml

// The children of an element, in document order.
class TIbiraXMLNodeList {
public:
    explicit TIbiraXMLNodeList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLNodeList(const TIbiraXMLNodeList&) = delete;
    TIbiraXMLNodeList& operator=(const TIbiraXMLNodeList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(Itens().size()); }
    TIbiraXmlNode* Items(int index) const;
    TIbiraXmlNode* operator[](int index) const { return Items(index); }

    // Exact name (letter case counts); parsed names carry no prefix.
    TIbiraXmlNode* Find(std::string_view name) const;
    TIbiraXmlNodeArray FindAll(std::string_view name) const;
    // By local name: a prefixed name matches its local part.
    TIbiraXmlNode* FindAnyNs(std::string_view name) const;
    TIbiraXmlNodeArray FindAllAnyNs(std::string_view name) const;
    // By namespace URI and local name (`ns` empty: an element in no namespace).
    TIbiraXmlNode* FindNs(std::string_view name, std::string_view ns) const;

    // Destroys the item (releasing its libxml2 node and subtree).
    void Remove(TIbiraXmlNode* item);

    auto begin() const { return ItemIterator{Itens().cbegin()}; }
    auto end() const { return ItemIterator{Itens().cend()}; }

private:
    friend class TIbiraXmlNode;
    using Vetor = std::vector<std::unique_ptr<TIbiraXmlNode>>;
    // The wrappers, made from the libxml2 children the first time they are asked for.
    Vetor& Itens() const {
        if (!feito_) Montar();
        return items_;
    }
    void Montar() const;
    struct ItemIterator {
        std::vector<std::unique_ptr<TIbiraXmlNode>>::const_iterator it;
        TIbiraXmlNode* operator*() const { return it->get(); }
        ItemIterator& operator++() { ++it; return *this; }
        bool operator!=(const ItemIterator& o) const { return it != o.it; }
        bool operator==(const ItemIterator& o) const { return it == o.it; }
    };
    TIbiraXmlNode* parent_;
    mutable Vetor items_;
    mutable bool feito_ = false;
};

// The attributes of an element, in document order.
class TIbiraXMLAttributeList {
public:
    explicit TIbiraXMLAttributeList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLAttributeList(const TIbiraXMLAttributeList&) = delete;
    TIbiraXMLAttributeList& operator=(const TIbiraXMLAttributeList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(Itens().size()); }
    // The first attribute of that name, or null.
    TIbiraXmlAttribute* Items(std::string_view name) const;
    TIbiraXmlAttribute* operator[](std::string_view name) const { return Items(name); }
    TIbiraXmlAttribute* At(int index) const;
    void Remove(TIbiraXmlAttribute* item);

private:
    friend class TIbiraXmlNode;
    friend class TIbiraXmlAttribute;
    using Vetor = std::vector<std::unique_ptr<TIbiraXmlAttribute>>;
    Vetor& Itens() const {
        if (!feito_) Montar();
        return items_;
    }
    void Montar() const;
    TIbiraXmlNode* parent_;
    mutable Vetor items_;
    mutable bool feito_ = false;
};

// The namespace declarations of an element, in document order.
class TIbiraXMLNamespaceList {
public:
    explicit TIbiraXMLNamespaceList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLNamespaceList(const TIbiraXMLNamespaceList&) = delete;
    TIbiraXMLNamespaceList& operator=(const TIbiraXMLNamespaceList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(Itens().size()); }
    TIbiraXmlNamespace* Items(int index) const;
    TIbiraXmlNamespace* operator[](int index) const { return Items(index); }
    // Declares the namespace on the element and puts the element in it.
    TIbiraXmlNamespace* Add(std::string_view href, std::string_view prefix = {});
    void Remove(TIbiraXmlNamespace* item);

private:
    friend class TIbiraXmlNode;
    using Vetor = std::vector<std::unique_ptr<TIbiraXmlNamespace>>;
    Vetor& Itens() const {
        if (!feito_) Montar();
        return items_;
    }
    void Montar() const;
    TIbiraXmlNode* parent_;
    mutable Vetor items_;
    mutable bool feito_ = false;
};

class TIbiraXmlAttribute {
public:
    TIbiraXmlAttribute(TIbiraXmlNode* node, xmlAttr* attr);
    ~TIbiraXmlAttribute();
    TIbiraXmlAttribute(const TIbiraXmlAttribute&) = delete;
    TIbiraXmlAttribute& operator=(const TIbiraXmlAttribute&) = delete;

    TIbiraXmlNode* Node() const { return node_; }
    std::string Name() const;
    // Removes the attribute and sets it again under the new name (it moves to the end).
    void Name(std::string_view name);
    std::string Content() const;
    void Content(std::string_view content);
    xmlAttr* XmlAttr() const { return attr_; }

private:
    friend class TIbiraXMLAttributeList;
    friend class TIbiraXmlNode;
    TIbiraXmlNode* node_;
    xmlAttr* attr_;
    bool release_ = true;
};

class TIbiraXmlNamespace {
public:
    TIbiraXmlNamespace(TIbiraXmlNode* node, xmlNs* ns);
    ~TIbiraXmlNamespace();
    TIbiraXmlNamespace(const TIbiraXmlNamespace&) = delete;
    TIbiraXmlNamespace& operator=(const TIbiraXmlNamespace&) = delete;

    TIbiraXmlNode* Node() const { return node_; }
    std::string Prefixo() const;
    void Prefixo(std::string_view prefix);
    std::string Content() const;
    void Content(std::string_view href);
    xmlNs* XmlNs() const { return ns_; }

private:
    friend class TIbiraXMLNamespaceList;
    friend class TIbiraXmlNode;
    TIbiraXmlNode* node_;
    xmlNs* ns_;
    bool release_ = true;
};

class TIbiraXmlNode {
public:
    // Wraps `node`; its children, attributes and namespace declarations get theirs when
    // asked for.
    TIbiraXmlNode(TIbiraXmlDocument* document, xmlNode* node);
    ~TIbiraXmlNode();
    TIbiraXmlNode(const TIbiraXmlNode&) = delete;
    TIbiraXmlNode& operator=(const TIbiraXmlNode&) = delete;
    // A note's tree makes and drops its wrappers by the hundred: the memory of the ones
    // dropped is kept for the next ones made on the same thread.
    static void* operator new(std::size_t tamanho);
    static void operator delete(void* p, std::size_t tamanho);

    TIbiraXmlDocument* Document() const { return document_; }
    xmlNode* XmlNode() const { return node_; }

    std::string Name() const;
    void Name(std::string_view name);
    std::string LocalName() const;
    // The namespace the node's name belongs to (its URI, as declared or inherited); empty
    // when it belongs to none.
    std::string NamespaceURI() const;
    TIbiraXmlNodeType NodeType() const;

    TIbiraXMLNamespaceList& Namespaces() { return namespaces_; }
    TIbiraXMLNodeList& Childrens() { return childrens_; }
    TIbiraXMLAttributeList& Attributes() { return attributes_; }
    const TIbiraXMLNamespaceList& Namespaces() const { return namespaces_; }
    const TIbiraXMLNodeList& Childrens() const { return childrens_; }
    const TIbiraXMLAttributeList& Attributes() const { return attributes_; }

    // Text of the node and all its descendants.
    std::string Content() const;
    // Appends: a value holding "<![CDATA[" adds a CDATA section with the text between it
    // and the following "]]>"; any other value is appended to the node's text.
    void Content(std::string_view value);
    std::string OuterXml() const;
    std::string InnerXml() const;

    bool FloatIsIntString() const { return floatIsIntString_; }
    void FloatIsIntString(bool value) { floatIsIntString_ = value; }

    TIbiraXmlNode* AddChild(std::string_view name, std::string_view ns = {}, std::string_view prefix = {});
    // Attaches the node as the last child. When libxml2 merges an appended text node into
    // the adjacent one, the wrapper of that merged node is returned.
    TIbiraXmlNode* AppendChild(std::unique_ptr<TIbiraXmlNode> node);
    // Attaches the node as the child just before `ref`, one of this node's children (null:
    // as the last child). A text node libxml2 merges into an adjacent one returns that one.
    TIbiraXmlNode* InsertBefore(std::unique_ptr<TIbiraXmlNode> node, TIbiraXmlNode* ref);
    TIbiraXmlAttribute* SetAttribute(std::string_view name, std::string_view content);
    TIbiraXmlNamespace* SetNamespace(std::string_view href, std::string_view prefix = {});
    void SetText(std::string_view content);
    // Parses "<a>" + text + "</a>" and appends a deep copy of each of its elements.
    void ImportXml(std::string_view xmlText);

    bool GetNextChild(TIbiraXmlNode*& node);
    bool GetNextAttribute(TIbiraXmlAttribute*& attribute);
    bool GetNextNamespace(TIbiraXmlNamespace*& ns);

    std::string AsString() const { return Content(); }
    int64_t AsInteger() const;   // plat::EConvertError when the content is no whole number
    double AsDouble() const;     // '.' as the decimal separator
    // Format letters y, m, d give the order of the date parts ("dd/mm/yyyy").
    plat::TDateTime AsDateTime(std::string_view format = "yyyy-mm-dd") const;
    plat::TDateTime AsDate(std::string_view format = "yyyy-mm-dd") const;
    plat::TDateTime AsTime(std::string_view format = "hh:nn:ss") const;

private:
    friend class TIbiraXMLNodeList;
    friend class TIbiraXmlDocument;
    void SetDocumentTree(TIbiraXmlDocument* document);
    void SyncLastChild();
    void DropWrappers();
    // The wrappers below made to match the libxml2 tree again (ResyncNodes).
    void Resync();

    TIbiraXmlDocument* document_;
    xmlNode* node_;
    TIbiraXMLNamespaceList namespaces_{this};
    TIbiraXMLNodeList childrens_{this};
    TIbiraXMLAttributeList attributes_{this};
    bool floatIsIntString_ = false;
    bool release_ = true;
    int nextChild_ = 0;
    int nextAttribute_ = 0;
    int nextNamespace_ = 0;
};

class TIbiraXmlDocument {
public:
    // With a name, a root element of that name (the namespace, when given, declared on it).
    explicit TIbiraXmlDocument(std::string_view name = {}, std::string_view ns = {}, std::string_view prefix = {});
    ~TIbiraXmlDocument();
    TIbiraXmlDocument(const TIbiraXmlDocument&) = delete;
    TIbiraXmlDocument& operator=(const TIbiraXmlDocument&) = delete;

    TIbiraXmlNode* Root() const { return root_.get(); }
    // Frees the previous root (element and subtree) and installs the given element.
    void Root(std::unique_ptr<TIbiraXmlNode> root);
    std::string Name() const;
    // A new document saves indented, with its declaration (format, as XML). Loading text
    // turns the indentation off, so that a document read and saved keeps its bytes between
    // elements (a signed note keeps its signature). Options the caller sets always stand.
    TSaveOptions SaveOptions() const { return saveOptions_; }
    void SaveOptions(TSaveOptions options) {
        saveOptions_ = options;
        saveOptionsSet_ = true;
    }
    xmlDoc* XmlDoc() const { return doc_; }

    std::unique_ptr<TIbiraXmlNode> CreateElement(std::string_view name, std::string_view ns = {},
                                                 std::string_view prefix = {});
    std::unique_ptr<TIbiraXmlNode> CreateCDATA(std::string_view content);
    void Clear();

    // The serialised document: libxml2's bytes, encoding UTF-8, under SaveOptions.
    std::string Xml() const;
    void SaveToFile(const std::string& filename) const;
    void SaveToStream(std::ostream& stream) const;

    // Parses the bytes (safe options; the size limit applies to `tamanhoDado`, as
    // ParseXmlSafely has it). On failure the document keeps its old content. Unless the
    // caller set SaveOptions, the document then saves without indentation.
    void LoadFromXml(std::string_view xmlBytes, std::size_t tamanhoDado = nfe::xml::kTamanhoProprio);
    // The wrappers made to match the libxml2 tree again, after a change made to it directly
    // through XmlDoc() (a signature added in place): a wrapper taken before stays only while
    // the structure it wraps is still in its place; the others are gone.
    void ResyncNodes();
    void LoadFromFile(const std::string& filename);
    void LoadFromStream(std::istream& stream);

private:
    xmlDoc* doc_ = nullptr;
    std::unique_ptr<TIbiraXmlNode> root_;
    TSaveOptions saveOptions_ = soFormat | soAsXML;
    bool saveOptionsSet_ = false;
};

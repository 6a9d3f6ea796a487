#pragma once
// A small object layer over a libxml2 tree. Every wrapper owns the libxml2 structure it
// wraps: the wrapper tree mirrors the libxml2 tree one to one, and destroying a wrapper
// that stands on its own (removed from its list, or never attached) releases its
// structure. Texts are UTF-8; what libxml2 writes comes back as its bytes.
//
// Every parse of text from outside goes through ParseXmlSafely: per-call options, no
// network, no DTD loading, no entity substitution; libxml2's process-wide defaults are
// never touched here.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "platform/datetime.h"
#include "platform/exception.h"

class EIbiraXmlException : public plat::Exception {
public:
    using plat::Exception::Exception;
};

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

// Makes sure libxml2 is initialised (once, under a process-wide lock).
void EnsureLibXml2();

// The parse options for every text from outside: no network, no entity substitution, no
// DTD loading or default attributes, no error printing.
int SafeParseOptions();

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Parses bytes with SafeParseOptions. A DTD the text carries is dropped after the parse,
// together with every reference to a declared entity, so nothing read from the tree later
// can expand an entity. On failure returns null and sets `error` to libxml2's message.
XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error);

// libxml2 output bytes of one node (no formatting).
std::string DumpNode(xmlDoc* doc, xmlNode* node);

}  // namespace nfe::xml

// The children of an element, in document order.
class TIbiraXMLNodeList {
public:
    explicit TIbiraXMLNodeList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLNodeList(const TIbiraXMLNodeList&) = delete;
    TIbiraXMLNodeList& operator=(const TIbiraXMLNodeList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TIbiraXmlNode* Items(int index) const;
    TIbiraXmlNode* operator[](int index) const { return Items(index); }

    // Exact name (letter case counts); parsed names carry no prefix.
    TIbiraXmlNode* Find(std::string_view name) const;
    TIbiraXmlNodeArray FindAll(std::string_view name) const;
    // By local name: a prefixed name matches its local part.
    TIbiraXmlNode* FindAnyNs(std::string_view name) const;
    TIbiraXmlNodeArray FindAllAnyNs(std::string_view name) const;

    // Destroys the item (releasing its libxml2 node and subtree).
    void Remove(TIbiraXmlNode* item);

    auto begin() const { return ItemIterator{items_.begin()}; }
    auto end() const { return ItemIterator{items_.end()}; }

private:
    friend class TIbiraXmlNode;
    struct ItemIterator {
        std::vector<std::unique_ptr<TIbiraXmlNode>>::const_iterator it;
        TIbiraXmlNode* operator*() const { return it->get(); }
        ItemIterator& operator++() { ++it; return *this; }
        bool operator!=(const ItemIterator& o) const { return it != o.it; }
        bool operator==(const ItemIterator& o) const { return it == o.it; }
    };
    TIbiraXmlNode* parent_;
    std::vector<std::unique_ptr<TIbiraXmlNode>> items_;
};

// The attributes of an element, in document order.
class TIbiraXMLAttributeList {
public:
    explicit TIbiraXMLAttributeList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLAttributeList(const TIbiraXMLAttributeList&) = delete;
    TIbiraXMLAttributeList& operator=(const TIbiraXMLAttributeList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // The first attribute of that name, or null.
    TIbiraXmlAttribute* Items(std::string_view name) const;
    TIbiraXmlAttribute* operator[](std::string_view name) const { return Items(name); }
    TIbiraXmlAttribute* At(int index) const;
    void Remove(TIbiraXmlAttribute* item);

private:
    friend class TIbiraXmlNode;
    friend class TIbiraXmlAttribute;
    TIbiraXmlNode* parent_;
    std::vector<std::unique_ptr<TIbiraXmlAttribute>> items_;
};

// The namespace declarations of an element, in document order.
class TIbiraXMLNamespaceList {
public:
    explicit TIbiraXMLNamespaceList(TIbiraXmlNode* parent) : parent_(parent) {}
    TIbiraXMLNamespaceList(const TIbiraXMLNamespaceList&) = delete;
    TIbiraXMLNamespaceList& operator=(const TIbiraXMLNamespaceList&) = delete;

    TIbiraXmlNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TIbiraXmlNamespace* Items(int index) const;
    TIbiraXmlNamespace* operator[](int index) const { return Items(index); }
    // Declares the namespace on the element and puts the element in it.
    TIbiraXmlNamespace* Add(std::string_view href, std::string_view prefix = {});
    void Remove(TIbiraXmlNamespace* item);

private:
    friend class TIbiraXmlNode;
    TIbiraXmlNode* parent_;
    std::vector<std::unique_ptr<TIbiraXmlNamespace>> items_;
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
    // Wraps `node` and, recursively, its children, attributes and namespace declarations.
    TIbiraXmlNode(TIbiraXmlDocument* document, xmlNode* node);
    ~TIbiraXmlNode();
    TIbiraXmlNode(const TIbiraXmlNode&) = delete;
    TIbiraXmlNode& operator=(const TIbiraXmlNode&) = delete;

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

    // Parses the bytes (safe options). On failure the document keeps its old content.
    // Unless the caller set SaveOptions, the document then saves without indentation.
    void LoadFromXml(std::string_view xmlBytes);
    void LoadFromFile(const std::string& filename);
    void LoadFromStream(std::istream& stream);

private:
    xmlDoc* doc_ = nullptr;
    std::unique_ptr<TIbiraXmlNode> root_;
    TSaveOptions saveOptions_ = soFormat | soAsXML;
    bool saveOptionsSet_ = false;
};

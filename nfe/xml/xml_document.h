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
// Every parse of text from outside goes through ParseXmlSafely: per-call options, no
// network, no DTD loading, no entity substitution; libxml2's process-wide defaults are
// never touched here. A document type declaration stops every parse of this layer where it
// stands, before anything it declares is taken, and the text is refused: an NF-e, an event
// and the authority's answers never carry one.
#include <cstddef>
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

// The largest text taken as XML: 5 MB (5 * 1024 * 1024 bytes). The authority takes at most
// 500 KB in one message and the layout at most 990 items, so no note, answer or schema comes
// near it; a larger text is refused before any pass over it, not parsed for seconds into
// gigabytes.
constexpr std::size_t kTamanhoMaximoXml = 5u * 1024 * 1024;
// The refusal of a text of `bytes` bytes, naming its size and the limit ("O XML tem 7,2 MB
// (7.549.747 bytes); o limite é de 5 MB (5.242.880 bytes)."); empty within the limit.
std::string ErroDeTamanho(std::size_t bytes);
// Raises EIbiraXmlException with ErroDeTamanho when a text of `bytes` bytes is over the limit.
void ExigirTamanhoMaximo(std::size_t bytes);
// The bytes of an XML file, for every reader of one: a regular file of no more than the limit,
// read without waiting and never past the limit. A folder, a FIFO, a device or a socket raises
// plat::EFileError at once naming the file and what it is, as does a file that cannot be read;
// a larger file raises EIbiraXmlException with ErroDeTamanho of its size.
std::string LerArquivoXml(const std::string& caminho);

// The refusals this layer words itself.
inline constexpr const char* kDeclaracaoMalformada =
    "A declaração <?xml ... ?> do início do documento está malformada: ela se escreve \"<?xml\", em minúsculas, "
    "e um espaço, e termina no seu \"?>\", antes de qualquer \"<\".";
inline constexpr const char* kBytesForaDaCodificacao = "Os bytes do XML não são da codificação que ele declara.";
inline constexpr const char* kCodificacaoDetectadaNaoLida =
    "O XML está numa codificação que o programa não lê (UTF-32 ou EBCDIC).";
// "O XML declara a codificação "<nome>", que o programa não lê: …", for a name unknown or
// one CodificacaoLida refuses.
std::string CodificacaoNaoLida(std::string_view nome);
// The encodings a text of documents is read in: UTF-8, UTF-16, US-ASCII and the single-byte
// ISO-8859 and Windows code pages, whose characters the parser counts back into the text's
// bytes one for one. A stateful encoding (UTF-7, ISO-2022) does not count back so, and where
// its document ends could not be told.
bool CodificacaoLida(std::string_view nome);
// The name under which FimDoPrimeiroDocumento reads a text as Windows-1252 the way the program
// reads it everywhere (plat::AnsiToUtf8); no document can declare it.
inline constexpr std::string_view kWindows1252DoPrograma = "windows-1252 do programa";
// The limit is the caller's: a text the program made from one a caller gave (a declaration
// put in front, Windows-1252 turned into UTF-8, a document cut out of it) is held to the
// size of the given one, passed as `tamanhoDado`; kTamanhoProprio holds a text to its own.
constexpr std::size_t kTamanhoProprio = static_cast<std::size_t>(-1);

// Parses bytes with SafeParseOptions; a text over kTamanhoMaximoXml (by `tamanhoDado`) is
// refused before the parser sees it (`error` is ErroDeTamanho). What stands before the
// document's declaration (marks, blanks, declarations before the last one: InicioDoDocumento)
// is passed over, and the parser reads the encoding the declaration names. On failure
// returns null and sets `error` to the reason of the parser's first fatal error, in our words
// where this layer has them (a malformed declaration, one where no document begins, an
// encoding unknown or belied), else in libxml2's. With `recuperar`, a text that is not well
// formed still gives the tree libxml2 recovers from it (null only when there is none), and
// `error` says what was wrong:
// for questions asked of a fragment, never for a document that is kept or signed. A
// reference to an entity nothing declares, which a recovered tree may keep, is dropped.
// A text with a document type declaration raises EIbiraXmlException, recovered or not: no
// caller may read it, not even as a text that holds nothing.
XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error, bool recuperar = false,
                         std::size_t tamanhoDado = kTamanhoProprio);
// The libxml2 code of the first fatal error of the last ParseXmlSafely on this thread (0 when
// it parsed cleanly): the cause, where the later errors follow from it.
int PrimeiroErroDeParse();

// libxml2 output bytes of one node (no formatting).
std::string DumpNode(xmlDoc* doc, xmlNode* node);
// The root element of a parsed document; null for none.
xmlNode* Raiz(const XmlDocPtr& doc);
// How far a text that does not begin with a well-formed document reads, for a caller that
// passes over what holds nothing for it: where the parser met its first error (the bytes
// before it read well), and whether an element of the layout named `elemento` (in its
// namespace or in none) started before that error, and ended.
struct TAntesDoErro {
    std::string_view elemento;
    std::size_t posicao = 0;
    bool abriu = false;
    bool fechou = false;
    // The parser stopped where no document begins, after nothing but what XML allows
    // before one (comments, processing instructions, blanks): text that is not XML.
    bool semDocumento = false;
    // Asked only when the element started and did not end: the text just stops inside its
    // document, nothing in it being wrong (what a copy cut short looks like).
    bool interrompido = false;
};
// Where the first document of a text that holds one after another ends, in the text's
// bytes: the parser reads it from the start of the text and stops right after the end tag of
// its root element. 0, with the reason in `erro` (and, when asked, `antes` filled), when the
// text does not begin with a well-formed document. A document type declaration raises
// EIbiraXmlException. The text holds no declaration (what stands before the document is
// passed over first, InicioDoDocumento): its bytes are in `codificacao`, a name libxml2 knows
// that CodificacaoLida takes, or kWindows1252DoPrograma; empty, UTF-8. The parser numbers the
// text's lines from `linha` (a text cut out of a longer one says its lines as the longer one
// has them).
std::size_t FimDoPrimeiroDocumento(std::string_view texto, std::string& erro, TAntesDoErro* antes = nullptr,
                                   std::string_view codificacao = {}, int linha = 1);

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

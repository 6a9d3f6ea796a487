#include "sefaz/security/dfe_xs_libxml2.h"

#include <sys/stat.h>

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "nfe/model/dfe_util.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xmldsig.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/security/canonico.h"
#include "sefaz/security/texto_documento.h"

namespace {

constexpr const char* kDSigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kFalhaInterpretar = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// " --> code - message": how a libxml2 error is written after the text it explains.
std::string TextoDoErro(int codigo, const char* mensagem) {
    std::string out = " --> " + std::to_string(codigo);
    const std::string m = mensagem ? plat::TrimRight(mensagem) : std::string();
    if (!m.empty()) out += " - " + m;
    return out;
}

// The text followed by libxml2's last error, when there is one.
std::string ObterErroLibXml(const std::string& texto) {
    const xmlError* e = xmlGetLastError();
    if (!e || e->code == 0) return texto;
    return texto + TextoDoErro(e->code, e->message);
}

// A text ParseXmlSafely did not parse: libxml2's last error, or, for a text it refused before
// libxml2 saw it (too large), that refusal.
std::string FalhaAoInterpretar(const std::string& recusa) {
    const xmlError* e = xmlGetLastError();
    if ((!e || e->code == 0) && !recusa.empty()) return std::string(kFalhaInterpretar) + " --> " + recusa;
    return ObterErroLibXml(kFalhaInterpretar);
}

// The text parsed for an operation that reports through `MsgErro` and never raises: a text
// that does not parse, or that is refused (too large, or with a document type declaration),
// gives null and the reason.
nfe::xml::XmlDocPtr LerParaRelatar(const std::string& texto, std::string& MsgErro) {
    std::string erro;
    try {
        nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(texto, erro);
        if (!doc) MsgErro = FalhaAoInterpretar(erro);
        return doc;
    } catch (const EIbiraXmlException& e) {
        MsgErro = e.what();
        return nullptr;
    }
}

// Structured errors go nowhere: libxml2 keeps the last one, and nothing is printed.
void Silencio(void*, xmlErrorPtr) {}

std::string SemPrefixo(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool Combina(const xmlNode* node, const std::string& name, const std::string& ns) {
    if (!node || node->type != XML_ELEMENT_NODE || S(node->name) != name) return false;
    return ns.empty() || (node->ns && S(node->ns->href) == ns);
}

// The start node when it has the name (or the name is empty), else the first descendant
// with it in document order.
xmlNode* LocalizarElemento(xmlNode* start, const std::string& nome, const std::string& ns = "") {
    if (!start) return nullptr;
    const std::string name = SemPrefixo(plat::Trim(nome));
    if (name.empty() || Combina(start, name, ns)) return start;
    for (xmlNode* c = start->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlNode* found = LocalizarElemento(c, name, ns)) return found;
    }
    return nullptr;
}

std::string Atributo(const xmlNode* node, const std::string& nome) {
    std::string out;
    if (xmlChar* v = node ? xmlGetNoNsProp(node, X(nome.c_str())) : nullptr) {
        out = S(v);
        xmlFree(v);
    }
    return out;
}

std::string Conteudo(const xmlNode* node) {
    std::string out;
    if (xmlChar* v = node ? xmlNodeGetContent(node) : nullptr) {
        out = S(v);
        xmlFree(v);
    }
    return out;
}

// ---- Canonicalisation of a node inside its own document.

// A canonicalisation as a signature names it.
struct Canonicalizacao {
    int modo = XML_C14N_1_0;
    bool comComentarios = false;
    std::vector<std::string> prefixos;  // exclusive: the prefixes of InclusiveNamespaces
};

Canonicalizacao DoModo(TSSLC14NMode modo) {
    Canonicalizacao c;
    if (modo == TSSLC14NMode::cmC14N_EXCLUSIVE) c.modo = XML_C14N_EXCLUSIVE_1_0;
    return c;
}

// The nodes a canonicalisation takes: the subtree of `apice` (the whole document when
// null) without the subtree of `excluido` (an enveloped signature), and comments only
// when asked for.
struct ConjuntoDeNos {
    const xmlNode* apice = nullptr;
    const xmlNode* excluido = nullptr;
    bool comComentarios = false;
};

bool Dentro(const xmlNode* node, const xmlNode* ancestral) {
    for (; node; node = node->parent)
        if (node == ancestral) return true;
    return false;
}

// libxml2 asks about every node of the document, about each namespace and attribute node
// with its element as `parent`. Inclusive canonicalisation of a subtree thus gets every
// namespace in scope and the xml: attributes of the ancestors, as a node set must.
int Visivel(void* dados, xmlNode* node, xmlNode* parent) {
    const auto& nos = *static_cast<const ConjuntoDeNos*>(dados);
    if (!node) return 0;
    if (node->type == XML_DOCUMENT_NODE) return 1;
    if (node->type == XML_COMMENT_NODE && !nos.comComentarios) return 0;
    const xmlNode* elemento =
        node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE ? parent : node;
    if (nos.excluido && Dentro(elemento, nos.excluido)) return 0;
    return !nos.apice || Dentro(elemento, nos.apice) ? 1 : 0;
}

int Acrescentar(void* destino, const char* bytes, int n) {
    static_cast<std::string*>(destino)->append(bytes, static_cast<std::size_t>(n));
    return n;
}

// Canonical XML 1.0 without comments of a whole element (an excluded node elsewhere takes
// nothing from it) is written from the element's subtree when the document allows.
bool CanonicoDireto(xmlDoc* doc, const ConjuntoDeNos& nos, const Canonicalizacao& c, std::string& out) {
    return nos.apice && nos.apice->doc == doc && (!nos.excluido || !Dentro(nos.excluido, nos.apice)) &&
           c.modo == XML_C14N_1_0 && !c.comComentarios && sefaz::sec::CanonicoDoElemento(nos.apice, out);
}

std::string Canonicalizar(xmlDoc* doc, const ConjuntoDeNos& nos, const Canonicalizacao& c) {
    if (!xmlDocGetRootElement(doc)) throw EIbiraDFeException("Erro: Falha ao localizar o nó Raiz");
    std::string out;
    if (CanonicoDireto(doc, nos, c, out)) return out;
    xmlOutputBuffer* buf = xmlOutputBufferCreateIO(Acrescentar, nullptr, &out, nullptr);
    if (!buf) throw EIbiraDFeException("Erro ao aplicar transformação C14N");
    std::vector<xmlChar*> prefixos;
    for (const std::string& p : c.prefixos) prefixos.push_back(const_cast<xmlChar*>(X(p.c_str())));
    prefixos.push_back(nullptr);
    const int rc = xmlC14NExecute(doc, Visivel, const_cast<ConjuntoDeNos*>(&nos), c.modo,
                                  c.prefixos.empty() ? nullptr : prefixos.data(), c.comComentarios ? 1 : 0, buf);
    const int fechado = xmlOutputBufferClose(buf);
    if (rc < 0 || fechado < 0 || out.empty()) throw EIbiraDFeException("Erro ao aplicar transformação C14N");
    return out;
}

bool EhAssinatura(const xmlNode* n, const std::string& nome, const std::string& ns) { return Combina(n, nome, ns); }

// Serialised as UTF-8 whatever the document declared, without indentation; elements
// without content as a start and an end tag.
std::string Serializar(xmlDoc* doc, bool comDeclaracao = true) {
    // written straight into the string, without a buffer of libxml2's to copy from
    std::string out;
    const int opcoes = XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML | (comDeclaracao ? 0 : XML_SAVE_NO_DECL);
    xmlSaveCtxt* save = xmlSaveToIO(Acrescentar, nullptr, &out, "UTF-8", opcoes);
    long rc = save ? xmlSaveDoc(save, doc) : -1;
    if (save && xmlSaveClose(save) < 0) rc = -1;
    if (rc < 0) throw EIbiraDFeException(ObterErroLibXml("Erro ao gerar o XML assinado"));
    return out;
}

std::string SemQuebrasDeLinha(std::string text) {
    // most texts have their first break near the end (libxml2's after the root)
    const void* lf = std::memchr(text.data(), '\n', text.size());
    const void* cr = std::memchr(text.data(), '\r', text.size());
    if (!lf && !cr) return text;
    const char* primeira = static_cast<const char*>(!lf ? cr : !cr ? lf : std::min(lf, cr));
    const auto inicio = text.begin() + (primeira - text.data());
    text.erase(std::remove_if(inicio, text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

void DefinirConteudo(xmlNode* node, const std::string& value) { xmlNodeSetContent(node, X(value.c_str())); }

// The line breaks of the text content (written raw or as character references) go from
// the tree before signing, so that the one-line result is what the signature covers. A
// break inside a tag never reaches the tree: there it only separates attributes.
void RetirarQuebrasDoTexto(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
        switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                if (n->content && (xmlStrchr(n->content, '\n') || xmlStrchr(n->content, '\r'))) {
                    const std::string texto = SemQuebrasDeLinha(S(n->content));
                    xmlNodeSetContent(n, X(texto.c_str()));
                }
                break;
            case XML_ELEMENT_NODE:
                RetirarQuebrasDoTexto(n->children);
                break;
            default:
                break;
        }
    }
}

// ---- Parsed schemas, kept while the files of their folder are unchanged.

struct SchemaDeleter {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};

constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";

// The schema file and every file it includes or imports (by schemaLocation, followed
// through the included ones): what a parsed schema depends on.
std::vector<std::string> ArquivosDoSchema(const std::string& arquivo) {
    std::vector<std::string> arquivos{arquivo};
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        std::string erro;
        nfe::xml::XmlDocPtr doc;
        try {
            doc = nfe::xml::ParseXmlSafely(plat::ReadFileBytes(arquivos[i]), erro);
        } catch (const plat::Exception&) {  // a file that cannot be read, or is refused
            continue;
        }
        const xmlNode* schema = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        if (!schema) continue;
        const std::string pasta = plat::IncludeTrailingSeparator(plat::ExtractFileDir(arquivos[i]));
        // the schemaLocation of each xs:include, xs:import and xs:redefine of the schema
        for (const xmlNode* n = schema->children; n; n = n->next) {
            if (!nfe::xml::EhElemento(n, "include", kXsdNs) && !nfe::xml::EhElemento(n, "import", kXsdNs) &&
                !nfe::xml::EhElemento(n, "redefine", kXsdNs))
                continue;
            const std::string local = nfe::xml::AtributoDe(n, "schemaLocation");
            if (local.empty() || local.find("://") != std::string::npos) continue;
            const std::string caminho = local.rfind('/', 0) == 0 ? local : pasta + local;
            if (std::find(arquivos.begin(), arquivos.end(), caminho) == arquivos.end()) arquivos.push_back(caminho);
        }
    }
    return arquivos;
}

// Size and modification time of each file (or its absence): a changed one makes the parsed
// schema stale. Compared as numbers: the check runs before every validation.
struct EstadoDoArquivo {
    bool existe = false;
    off_t tamanho = 0;
    timespec modificado{};
    bool operator==(const EstadoDoArquivo& o) const {
        return existe == o.existe && tamanho == o.tamanho && modificado.tv_sec == o.modificado.tv_sec &&
               modificado.tv_nsec == o.modificado.tv_nsec;
    }
};

std::vector<EstadoDoArquivo> AssinaturaDosArquivos(const std::vector<std::string>& arquivos) {
    std::vector<EstadoDoArquivo> estados(arquivos.size());
    struct stat st {};
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        if (stat(arquivos[i].c_str(), &st) != 0) continue;
        estados[i] = EstadoDoArquivo{true, st.st_size, st.st_mtim};
    }
    return estados;
}

class SchemaCache {
public:
    static SchemaCache& Instance() {
        static SchemaCache cache;
        return cache;
    }
    // The parsed schema of the file when none of its files changed since it was parsed.
    std::shared_ptr<xmlSchema> Find(const std::string& arquivo) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(arquivo);
        if (it == entries_.end()) return nullptr;
        if (AssinaturaDosArquivos(it->second.arquivos) != it->second.assinatura) {
            entries_.erase(it);
            return nullptr;
        }
        return it->second.schema;
    }
    // `assinatura` is taken before parsing, so a change during the parse is noticed later.
    void Store(const std::string& arquivo, std::vector<std::string> arquivos, std::vector<EstadoDoArquivo> assinatura,
               std::shared_ptr<xmlSchema> schema) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= kMaxEntries && !entries_.count(arquivo)) entries_.erase(entries_.begin());
        entries_[arquivo] = Entry{std::move(arquivos), std::move(assinatura), std::move(schema)};
    }

private:
    static constexpr std::size_t kMaxEntries = 16;
    struct Entry {
        std::vector<std::string> arquivos;
        std::vector<EstadoDoArquivo> assinatura;
        std::shared_ptr<xmlSchema> schema;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& ssl) : TDFeSSLXmlSignClass(ssl) {}
TDFeSSLXmlSignLibXml2::~TDFeSSLXmlSignLibXml2() = default;

void TDFeSSLXmlSignLibXml2::InicializarLibXml2() {
    if (LibXml2Inicializada) return;
    // libxml2's process-wide defaults are left alone: every parse and save of this
    // signer passes its options per call.
    nfe::xml::EnsureLibXml2();
    LibXml2Inicializada = true;
}

void TDFeSSLXmlSignLibXml2::AjustarNoAssinatura(std::string& nodeName, std::string& ns) const {
    if (nodeName != "Signature") nodeName = "Signature";
    if (ns != kDSigNs) ns = kDSigNs;
}

namespace {

// The existing signature of the signed element: among its parent's children from the
// last one back to the element, then after it, then the root's last child, then the
// nodes after the root.
xmlNode* LocalizarNoAssinatura(xmlDoc* doc, const std::string& nome, const std::string& elementoAssinado,
                               const std::string& ns) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) return nullptr;
    xmlNode* assinado = LocalizarElemento(root, elementoAssinado);
    if (assinado && assinado->parent) {
        for (xmlNode* c = assinado->parent->last; c && c != assinado; c = c->prev)
            if (EhAssinatura(c, nome, ns)) return c;
        for (xmlNode* c = assinado->next; c; c = c->next)
            if (EhAssinatura(c, nome, ns)) return c;
    }
    if (EhAssinatura(root->last, nome, ns)) return root->last;
    for (xmlNode* c = root->next; c; c = c->next)
        if (EhAssinatura(c, nome, ns)) return c;
    return nullptr;
}

struct ErroDeValidacao {
    int codigo = 0;
    int linha = 0;
    std::string mensagem;
};

void ColetarErro(void* dados, xmlErrorPtr e) {
    if (!e || e->level < XML_ERR_ERROR) return;
    static_cast<std::vector<ErroDeValidacao>*>(dados)->push_back(
        {e->code, e->line, e->message ? std::string(e->message) : std::string()});
}

// ---- What a signature declares, within the algorithms this verifier knows.

bool EhDSig(const xmlNode* n, const char* nome) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, X(kDSigNs)) &&
           xmlStrEqual(n->name, X(nome));
}

xmlNode* FilhoDSig(const xmlNode* pai, const char* nome) {
    for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
        if (EhDSig(c, nome)) return c;
    return nullptr;
}

xmlNode* FilhoObrigatorio(const xmlNode* pai, const char* nome) {
    xmlNode* n = FilhoDSig(pai, nome);
    if (!n) throw EIbiraDFeException(std::string("Node ") + nome + " não encontrado");
    return n;
}

std::string Algoritmo(const xmlNode* metodo) { return Atributo(metodo, "Algorithm"); }

// The canonicalisation an Algorithm names, or false when it names none.
bool CanonicalizacaoDe(const xmlNode* metodo, Canonicalizacao& c) {
    using namespace nfe::dsig;
    const std::string alg = Algoritmo(metodo);
    c = Canonicalizacao();
    if (alg == kC14N || alg == kC14NWithComments) {
        c.comComentarios = alg == kC14NWithComments;
        return true;
    }
    if (alg != kExcC14N && alg != kExcC14NWithComments) return false;
    c.modo = XML_C14N_EXCLUSIVE_1_0;
    c.comComentarios = alg == kExcC14NWithComments;
    for (const xmlNode* n = metodo->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || !n->ns || !xmlStrEqual(n->name, X("InclusiveNamespaces")) ||
            S(n->ns->href) != kExcC14N)
            continue;
        for (const std::string& p : plat::Split(plat::ReplaceAll(Atributo(n, "PrefixList"), "\t", " "), ' '))
            if (!plat::Trim(p).empty()) c.prefixos.push_back(plat::Trim(p));
    }
    return true;
}

struct AlgoritmoDeResumo {
    std::string_view uri;
    TSSLDgst digest;
};

TSSLDgst ResumoDe(const xmlNode* metodo, std::initializer_list<AlgoritmoDeResumo> conhecidos, const char* onde) {
    const std::string alg = Algoritmo(metodo);
    for (const auto& a : conhecidos)
        if (alg == a.uri) return a.digest;
    throw EIbiraDFeException(std::string("Algoritmo não suportado em ") + onde + ": \"" + alg + "\"");
}

TSSLDgst DigestDaAssinatura(const xmlNode* metodo) {
    using namespace nfe::dsig;
    return ResumoDe(metodo,
                    {{kRsaSha1, TSSLDgst::dgstSHA1}, {kRsaSha256, TSSLDgst::dgstSHA256},
                     {kRsaSha512, TSSLDgst::dgstSHA512}},
                    "SignatureMethod");
}

TSSLDgst DigestDaReferencia(const xmlNode* metodo) {
    using namespace nfe::dsig;
    return ResumoDe(metodo,
                    {{kSha1, TSSLDgst::dgstSHA1}, {kSha256, TSSLDgst::dgstSHA256}, {kSha512, TSSLDgst::dgstSHA512}},
                    "DigestMethod");
}

xmlNode* ElementoPorId(xmlNode* n, const std::string& atributo, const std::string& id) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlHasProp(n, X(atributo.c_str())) && Atributo(n, atributo) == id) return n;
        if (xmlNode* achado = ElementoPorId(n->children, atributo, id)) return achado;
    }
    return nullptr;
}

// One Reference of the signature: the node set it names and how its digest is made.
struct Referencia {
    ConjuntoDeNos nos;
    Canonicalizacao c14n;
    TSSLDgst digest = TSSLDgst::dgstSHA1;
    std::string valor;
};

// The Reference read as declared. `verificado` is the element whose signature is checked
// (none: any element the URI names); its identifier must be the one the URI names.
Referencia LerReferencia(xmlDoc* doc, xmlNode* assinatura, xmlNode* reference, xmlNode* verificado,
                         const std::string& nomeVerificado, const std::string& idAttr) {
    Referencia r;
    const std::string uri = Atributo(reference, "URI");
    if (!uri.empty()) {
        if (uri[0] != '#' || uri.size() == 1)
            throw EIbiraDFeException("URI da assinatura não suportada: \"" + uri + "\"");
        const std::string id = uri.substr(1);
        if (verificado) {
            const std::string idVerificado = Atributo(verificado, idAttr);
            if (id != idVerificado)
                throw EIbiraDFeException("A assinatura não se refere a \"" + nomeVerificado + "\": a URI \"" +
                                         uri + "\" não corresponde ao " + idAttr + " \"" + idVerificado +
                                         "\" do elemento");
            r.nos.apice = verificado;
        } else {
            r.nos.apice = ElementoPorId(xmlDocGetRootElement(doc), idAttr, id);
            if (!r.nos.apice)
                throw EIbiraDFeException("Nenhum elemento com " + idAttr + " \"" + id +
                                         "\", referido pela assinatura");
        }
    }
    // Node sets of a same-document reference carry no comments, whatever the
    // canonicalisation that follows.
    r.nos.comComentarios = false;
    bool canonicalizado = false;
    if (xmlNode* transforms = FilhoDSig(reference, "Transforms")) {
        for (xmlNode* t = transforms->children; t; t = t->next) {
            if (t->type != XML_ELEMENT_NODE) continue;
            if (!EhDSig(t, "Transform"))
                throw EIbiraDFeException("Elemento inesperado em Transforms: \"" + S(t->name) + "\"");
            if (canonicalizado)
                throw EIbiraDFeException("Transformação após a canonicalização não suportada: \"" + Algoritmo(t) +
                                         "\"");
            if (Algoritmo(t) == nfe::dsig::kEnveloped) {
                r.nos.excluido = assinatura;
            } else if (CanonicalizacaoDe(t, r.c14n)) {
                canonicalizado = true;
            } else {
                throw EIbiraDFeException("Transformação não suportada em Transforms: \"" + Algoritmo(t) + "\"");
            }
        }
    }
    r.digest = DigestDaReferencia(FilhoObrigatorio(reference, "DigestMethod"));
    r.valor = plat::Base64Decode(Conteudo(FilhoObrigatorio(reference, "DigestValue")));
    return r;
}

}  // namespace

namespace {

// An element of the signature canonicalised as it stands in the document: written from its
// own subtree when the document allows; otherwise libxml2 walks the whole document for it,
// and when the signature declares its own default namespace and nothing
// above it declares a prefix or carries an xml: attribute (a note as the writer writes it),
// nothing from above reaches the element's canonical form, and the signature copied alone
// into a document of its own gives the same bytes without walking the note.
std::string CanonicoNaAssinatura(xmlDoc* d, xmlNode* assinatura, xmlNode* elemento, const Canonicalizacao& c14n) {
    std::string direto;
    if (CanonicoDireto(d, ConjuntoDeNos{elemento, nullptr, false}, c14n, direto)) return direto;
    bool sozinha = false;
    for (const xmlNs* ns = assinatura->nsDef; ns; ns = ns->next)
        if (!ns->prefix && ns->href && *ns->href) sozinha = true;
    for (const xmlNode* n = assinatura->parent; sozinha && n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        for (const xmlNs* ns = n->nsDef; ns; ns = ns->next)
            if (ns->prefix) sozinha = false;
        for (const xmlAttr* a = n->properties; a; a = a->next)
            if (a->ns) sozinha = false;
    }
    // the element's place inside the signature, followed in the copy
    std::vector<int> caminho;
    for (const xmlNode* n = elemento; sozinha && n != assinatura; n = n->parent) {
        if (!n) return Canonicalizar(d, ConjuntoDeNos{elemento, nullptr, false}, c14n);
        int pos = 0;
        for (const xmlNode* p = n->prev; p; p = p->prev) ++pos;
        caminho.insert(caminho.begin(), pos);
    }
    if (!sozinha) return Canonicalizar(d, ConjuntoDeNos{elemento, nullptr, false}, c14n);
    nfe::xml::XmlDocPtr copia(xmlNewDoc(X("1.0")));
    xmlNode* raiz = copia ? xmlDocCopyNode(assinatura, copia.get(), 1) : nullptr;
    if (!raiz) throw EIbiraDFeException("Erro ao aplicar transformação C14N");
    xmlDocSetRootElement(copia.get(), raiz);
    xmlNode* alvo = raiz;
    for (int pos : caminho) {
        alvo = alvo->children;
        for (int k = 0; k < pos && alvo; ++k) alvo = alvo->next;
        if (!alvo) throw EIbiraDFeException("Erro ao aplicar transformação C14N");
    }
    return Canonicalizar(copia.get(), ConjuntoDeNos{alvo, nullptr, false}, c14n);
}

// The signed document as text: UTF-8 whatever the input declared, its declaration only
// when the input declared UTF-8; its one line has no break left but those the writer puts
// between top-level nodes.
std::string TextoAssinado(xmlDoc* d, bool declaraUTF8) {
    // without declaration, written straight from the tree when it can be
    std::string texto;
    if (!declaraUTF8 && sefaz::sec::TextoDoDocumento(d, texto)) return SemQuebrasDeLinha(std::move(texto));
    // the declaration is written only when it is kept: nothing to take out afterwards
    return SemQuebrasDeLinha(Serializar(d, declaraUTF8));
}

// A document built in memory reads as its text would, for signing and validating, once
// each element without a namespace takes the default one in scope, as the parser would
// give it. False when the text would read otherwise: a name written with a prefix (the
// parser splits it), an "xmlns" attribute (the parser makes it a declaration), or a save
// option that writes more than the tree (indentation, HTML).
bool ComoLido(xmlNode* no, xmlNs* padrao) {
    for (xmlNode* n = no; n; n = n->next) {
        if (n->type == XML_ENTITY_REF_NODE) return false;
        if (n->type != XML_ELEMENT_NODE) continue;
        xmlNs* escopo = padrao;
        for (xmlNs* ns = n->nsDef; ns; ns = ns->next)
            if (!ns->prefix) escopo = ns->href && *ns->href ? ns : nullptr;
        if (xmlStrchr(n->name, ':')) return false;
        if (!n->ns) n->ns = escopo;
        for (xmlAttr* a = n->properties; a; a = a->next)
            if (!a->ns && (xmlStrchr(a->name, ':') || xmlStrEqual(a->name, X("xmlns")))) return false;
        if (!ComoLido(n->children, escopo)) return false;
    }
    return true;
}

bool LidoComoEscrito(TIbiraXmlDocument& doc) {
    constexpr TSaveOptions kComoArvore = soNoDeclaration | soNoEmptyTags | soAsXML;
    xmlDoc* d = doc.XmlDoc();
    if ((doc.SaveOptions() & ~kComoArvore) != 0 || !d || !xmlDocGetRootElement(d)) return false;
    for (xmlNode* n = d->children; n; n = n->next)
        if (n->type != XML_ELEMENT_NODE && n->type != XML_COMMENT_NODE && n->type != XML_PI_NODE) return false;
    return ComoLido(xmlDocGetRootElement(d), nullptr);
}

}  // namespace

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                           const std::string& infElement, const std::string& SignatureNode,
                                           const std::string& SelectionNamespaces,
                                           const std::string& IdSignature, const std::string& IdAttr,
                                           const std::string& IdSignatureValue) {
    InicializarLibXml2();
    // A text that declares UTF-8 keeps its declaration as it was written, in front of the
    // signed document; any other is returned without one.
    const std::string declaracao = XmlEhUTF8(ConteudoXML) ? ObterDeclaracaoXml(ConteudoXML) : std::string();

    // Parsed as given: its own declaration says how to read its bytes, and a line break
    // between the attributes of a tag is only a separator.
    xmlResetLastError();
    std::string erro;
    nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(ConteudoXML, erro);
    if (!doc || !xmlDocGetRootElement(doc.get())) throw EIbiraDFeException(FalhaAoInterpretar(erro));
    AssinarArvore(doc.get(), docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature,
                  IdSignatureValue, IdAttr);
    return declaracao + TextoAssinado(doc.get(), false);
}

std::string TDFeSSLXmlSignLibXml2::AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                                    const std::string& infElement,
                                                    const std::string& SignatureNode,
                                                    const std::string& SelectionNamespaces,
                                                    const std::string& IdSignature, const std::string& IdAttr,
                                                    const std::string& IdSignatureValue) {
    InicializarLibXml2();
    if (!LidoComoEscrito(Documento))
        return TDFeSSLXmlSignClass::AssinarDocumento(Documento, docElement, infElement, SignatureNode,
                                                     SelectionNamespaces, IdSignature, IdAttr, IdSignatureValue);
    xmlResetLastError();
    try {
        AssinarArvore(Documento.XmlDoc(), docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature,
                      IdSignatureValue, IdAttr);
    } catch (...) {
        Documento.ResyncNodes();  // an old signature may be gone already
        throw;
    }
    Documento.ResyncNodes();
    return TextoAssinado(Documento.XmlDoc(), (Documento.SaveOptions() & soNoDeclaration) == 0);
}

void TDFeSSLXmlSignLibXml2::AssinarArvore(xmlDoc* d, const std::string& docElement, const std::string& infElement,
                                          const std::string& SignatureNode, const std::string& SelectionNamespaces,
                                          const std::string& IdSignature, const std::string& IdSignatureValue,
                                          const std::string& IdAttr) {
    RetirarQuebrasDoTexto(d->children);

    std::string nomeAssinatura = SignatureNode, ns = SelectionNamespaces;
    AjustarNoAssinatura(nomeAssinatura, ns);
    if (xmlNode* antiga = LocalizarNoAssinatura(d, nomeAssinatura, infElement, ns)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }

    // The signed element and its identifier (for a note "NFe" and the access key); without
    // one, the whole document is signed.
    xmlNode* assinado = LocalizarElemento(xmlDocGetRootElement(d), infElement);
    const std::string uri = Atributo(assinado, IdAttr.empty() ? "Id" : IdAttr);
    const Canonicalizacao c14n = DoModo(ssl_.SSLC14NMode());
    ConjuntoDeNos nosAssinados;
    nosAssinados.apice = uri.empty() ? nullptr : assinado;
    const std::string entradaDigest = Canonicalizar(d, nosAssinados, c14n);

    // The empty signature, parsed on its own and appended to the document element. Parsed
    // once for notes whose identifiers are plain names (a note's access key): they differ
    // only in the Reference's URI, set on the copy as the parse would read it.
    std::string erro;
    const bool uriNoModelo =
        std::any_of(uri.begin(), uri.end(),
                    [](char c) {
                        return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                 c == '_' || c == '-' || c == '.');
                    }) ||
        IdSignature.find_first_of("<>&") != std::string::npos ||
        IdSignatureValue.find_first_of("<>&") != std::string::npos;
    const std::string modelo = MontarTemplateAssinatura(
        uriNoModelo ? uri : std::string(), true, IdSignature, ssl_.SSLC14NMode() == TSSLC14NMode::cmC14N_EXCLUSIVE,
        IdSignatureValue, ssl_.SSLDgst());
    nfe::xml::XmlDocPtr temp;
    const xmlDoc* doModelo = nullptr;
    if (!uriNoModelo && modelo_ && modelo == textoDoModelo_) {
        doModelo = modelo_.get();
    } else {
        temp = nfe::xml::ParseXmlSafely("<a>" + modelo + "</a>", erro);
        if (!temp || !xmlDocGetRootElement(temp.get()))
            throw EIbiraDFeException(ObterErroLibXml("Erro ao montar a assinatura"));
        if (!uriNoModelo) {
            modelo_.reset(temp.release(), xmlFreeDoc);
            textoDoModelo_ = modelo;
            doModelo = modelo_.get();
        } else {
            doModelo = temp.get();
        }
    }
    xmlNode* destino = LocalizarElemento(xmlDocGetRootElement(d), docElement);
    if (!destino) throw EIbiraDFeException("Nenhum elemento encontrado");
    xmlNode* copia = xmlDocCopyNode(xmlDocGetRootElement(const_cast<xmlDoc*>(doModelo)), d, 1);
    if (!copia) throw EIbiraDFeException("Erro ao selecionar os elementos do XML.");
    xmlNode* assinatura = nullptr;
    while (xmlNode* filho = copia->children) {
        xmlUnlinkNode(filho);
        xmlAddChild(destino, filho);
        if (!assinatura && filho->type == XML_ELEMENT_NODE) assinatura = filho;
    }
    xmlFreeNode(copia);
    temp.reset();
    if (!assinatura) throw EIbiraDFeException("Nenhum elemento encontrado");
    if (!uriNoModelo && !uri.empty()) {
        xmlNode* reference = LocalizarElemento(assinatura, "Reference", kDSigNs);
        if (!reference || !xmlSetProp(reference, X("URI"), X(("#" + uri).c_str())))
            throw EIbiraDFeException("Erro ao montar a assinatura");
    }

    xmlNode* digestValue = LocalizarElemento(assinatura, "DigestValue");
    if (!digestValue) throw EIbiraDFeException("Node DigestValue não encontrado");
    DefinirConteudo(digestValue, ssl_.CalcHash(entradaDigest, ssl_.SSLDgst(), TSSLHashOutput::outBase64, false));

    // SignedInfo is canonicalised where it stands, with the namespaces in scope there.
    xmlNode* signedInfo = LocalizarElemento(assinatura, "SignedInfo");
    if (!signedInfo) throw EIbiraDFeException("Node SignedInfo não encontrado");
    const std::string canonicoSignedInfo = CanonicoNaAssinatura(d, assinatura, signedInfo, c14n);
    xmlNode* signatureValue = LocalizarElemento(assinatura, "SignatureValue");
    if (!signatureValue) throw EIbiraDFeException("Node SignatureValue não encontrado");
    DefinirConteudo(signatureValue,
                    ssl_.CalcHash(canonicoSignedInfo, ssl_.SSLDgst(), TSSLHashOutput::outBase64, true));

    xmlNode* x509 = LocalizarElemento(assinatura, "X509Certificate");
    if (!x509) throw EIbiraDFeException("Node X509Certificate não encontrado");
    ssl_.CarregarCertificadoSeNecessario();
    DefinirConteudo(x509, ssl_.DadosCertificado().DERBase64());
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    InicializarLibXml2();
    MsgErro.clear();
    xmlResetLastError();
    nfe::xml::XmlDocPtr doc = LerParaRelatar(ConteudoXML, MsgErro);
    if (!doc) return false;
    if (!xmlDocGetRootElement(doc.get())) {
        MsgErro = ObterErroLibXml(kFalhaInterpretar);
        return false;
    }
    return ValidarArvore(doc.get(), ArqSchema, MsgErro, true);
}

bool TDFeSSLXmlSignLibXml2::ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema,
                                             std::string& MsgErro) {
    InicializarLibXml2();
    MsgErro.clear();
    if (!LidoComoEscrito(Documento)) return TDFeSSLXmlSignClass::ValidarDocumento(Documento, ArqSchema, MsgErro);
    xmlResetLastError();
    if (ValidarArvore(Documento.XmlDoc(), ArqSchema, MsgErro, false)) return true;
    // The errors are told as for the text, with its lines, which a tree built in memory
    // does not have: the rare failure validates the text.
    MsgErro.clear();
    return TDFeSSLXmlSignClass::ValidarDocumento(Documento, ArqSchema, MsgErro);
}

bool TDFeSSLXmlSignLibXml2::ValidarArvore(xmlDoc* doc, const std::string& ArqSchema, std::string& MsgErro,
                                          bool comErros) {
    std::shared_ptr<xmlSchema> schema;
    if (ReutilizarSchemas_) schema = SchemaCache::Instance().Find(ArqSchema);
    if (!schema) {
        std::vector<std::string> arquivos;
        std::vector<EstadoDoArquivo> assinatura;
        if (ReutilizarSchemas_) {
            arquivos = ArquivosDoSchema(ArqSchema);
            assinatura = AssinaturaDosArquivos(arquivos);
        }
        xmlResetLastError();
        xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(ArqSchema.c_str());
        if (!parser) {
            MsgErro = ObterErroLibXml("Error: não foi possivel criar um contexto de validação para o Schema");
            return false;
        }
        xmlSchemaSetParserStructuredErrors(parser, Silencio, nullptr);
        schema.reset(xmlSchemaParse(parser), SchemaDeleter());
        xmlSchemaFreeParserCtxt(parser);
        if (!schema) {
            MsgErro = ObterErroLibXml("Erro: Schema inválido");
            return false;
        }
        if (ReutilizarSchemas_)
            SchemaCache::Instance().Store(ArqSchema, std::move(arquivos), std::move(assinatura), schema);
    }

    xmlResetLastError();
    xmlSchemaValidCtxt* valid = xmlSchemaNewValidCtxt(schema.get());
    if (!valid) {
        MsgErro = ObterErroLibXml("Erro: Não foi possivel criar um contexto para o Schema");
        return false;
    }
    std::vector<ErroDeValidacao> erros;
    xmlSchemaSetValidStructuredErrors(valid, comErros ? ColetarErro : Silencio, &erros);
    const int rc = xmlSchemaValidateDoc(valid, doc);
    xmlSchemaFreeValidCtxt(valid);
    if (rc == 0) return true;
    if (!comErros) return false;
    // The first error as " --> code - message", then every further one on a line of its own
    // with the line of the document where it was found.
    for (std::size_t i = 0; i < erros.size(); ++i) {
        if (i == 0) {
            MsgErro = TextoDoErro(erros[i].codigo, erros[i].mensagem.c_str());
        } else {
            MsgErro += "\r\n";
            if (erros[i].linha > 0) MsgErro += "Linha " + std::to_string(erros[i].linha);
            MsgErro += TextoDoErro(erros[i].codigo, erros[i].mensagem.c_str());
        }
    }
    if (MsgErro.empty()) MsgErro = ObterErroLibXml("");
    if (MsgErro.empty()) MsgErro = "Erro indefinido, ao validar o Documento com o Schema";
    return false;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                                const std::string& infElement, const std::string& SignatureNode,
                                                const std::string& SelectionNamespaces,
                                                const std::string&, const std::string& IdAttr) {
    InicializarLibXml2();
    MsgErro.clear();
    xmlResetLastError();
    nfe::xml::XmlDocPtr doc = LerParaRelatar(ConteudoXML, MsgErro);
    if (!doc) return false;
    xmlDoc* d = doc.get();
    xmlNode* root = xmlDocGetRootElement(d);
    if (!root) {
        MsgErro = "Erro: Falha ao localizar o nó Raiz";
        return false;
    }
    std::string nomeAssinatura = SignatureNode, ns = SelectionNamespaces;
    AjustarNoAssinatura(nomeAssinatura, ns);
    xmlNode* assinatura = LocalizarNoAssinatura(d, nomeAssinatura, infElement, ns);
    if (!assinatura) {
        MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
        return false;
    }

    // Everything the signature declares is followed, within the algorithms known here;
    // the certificate it carries checks it, and the loaded certificate stays as it is.
    try {
        xmlNode* verificado = nullptr;
        if (!plat::Trim(infElement).empty()) {
            verificado = LocalizarElemento(root, infElement);
            if (!verificado) throw EIbiraDFeException("Erro: Falha ao localizar o nó de Assinatura");
        }
        const std::string idAttr = IdAttr.empty() ? "Id" : IdAttr;
        const std::string nomeVerificado = verificado ? infElement : S(root->name);

        xmlNode* signedInfo = FilhoObrigatorio(assinatura, "SignedInfo");
        Canonicalizacao c14nSignedInfo;
        const xmlNode* metodoC14N = FilhoObrigatorio(signedInfo, "CanonicalizationMethod");
        if (!CanonicalizacaoDe(metodoC14N, c14nSignedInfo))
            throw EIbiraDFeException("Algoritmo não suportado em CanonicalizationMethod: \"" +
                                     Algoritmo(metodoC14N) + "\"");
        const TSSLDgst digestAssinatura = DigestDaAssinatura(FilhoObrigatorio(signedInfo, "SignatureMethod"));

        std::vector<Referencia> referencias;
        for (xmlNode* c = signedInfo->children; c; c = c->next)
            if (EhDSig(c, "Reference")) referencias.push_back(LerReferencia(d, assinatura, c, verificado, nomeVerificado, idAttr));
        if (referencias.empty()) throw EIbiraDFeException("Node Reference não encontrado");
        for (const Referencia& r : referencias) {
            if (r.valor.empty() || !ssl_.ValidarHash(Canonicalizar(d, r.nos, r.c14n), r.digest, r.valor, false))
                throw EIbiraDFeException("DigestValue não confere. Conteúdo de \"" + nomeVerificado + "\" foi alterado");
        }

        const std::string signatureValue = plat::Base64Decode(Conteudo(FilhoObrigatorio(assinatura, "SignatureValue")));
        if (signatureValue.empty()) throw EIbiraDFeException("Node SignatureValue não encontrado");
        ConjuntoDeNos nosSignedInfo;
        nosSignedInfo.apice = signedInfo;
        nosSignedInfo.comComentarios = c14nSignedInfo.comComentarios;
        const std::string canonicoSignedInfo = Canonicalizar(d, nosSignedInfo, c14nSignedInfo);

        // Each certificate of KeyInfo in turn: a chain may come before or after the signer's.
        std::vector<std::string> certificados;
        for (xmlNode* x509Data = FilhoDSig(FilhoDSig(assinatura, "KeyInfo"), "X509Data"); x509Data;
             x509Data = x509Data->next)
            for (xmlNode* c = EhDSig(x509Data, "X509Data") ? x509Data->children : nullptr; c; c = c->next)
                if (EhDSig(c, "X509Certificate")) certificados.push_back(plat::Trim(Conteudo(c)));
        if (certificados.empty()) throw EIbiraDFeException("Node X509Certificate não encontrado");
        std::string ilegivel;
        bool lido = false;
        for (const std::string& certificado : certificados) {
            try {
                if (ssl_.ValidarHashComCertificado(canonicoSignedInfo, digestAssinatura, signatureValue, certificado))
                    return true;
                lido = true;
            } catch (const EIbiraDFeException& e) {
                if (ilegivel.empty()) ilegivel = e.what();
            }
        }
        MsgErro = lido ? "SignatureValue não confere com o certificado da assinatura" : ilegivel;
        return false;
    } catch (const EIbiraDFeException& e) {
        MsgErro = e.what();
        return false;
    }
}

#include "sefaz/security/dfe_xs_libxml2.h"

#include <sys/stat.h>

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <map>
#include <vector>
#include <memory>
#include <mutex>

#include "nfe/model/dfe_util.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr const char* kDSigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kFalhaInterpretar = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// The text followed by " --> code - message" of libxml2's last error, when there is one.
std::string ObterErroLibXml(const std::string& texto) {
    const xmlError* e = xmlGetLastError();
    if (!e || e->code == 0) return texto;
    std::string out = texto + " --> " + std::to_string(e->code);
    if (e->message && *e->message) out += std::string(" - ") + e->message;
    return out;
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

struct XmlCharDeleter {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

// Canonical form of a whole document, without comments.
std::string C14NDocumento(xmlDoc* doc, int mode) {
    xmlChar* out = nullptr;
    const int n = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 0, &out);
    std::unique_ptr<xmlChar, XmlCharDeleter> guard(out);
    if (n <= 0 || !out) throw EIbiraDFeException("Erro ao aplicar transformação C14N");
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// The canonical form of a node: the root (or none) canonicalises the whole document with
// Canonical XML 1.0; any other node is copied into a document of its own that declares
// the namespaces of the source root, and canonicalised in the chosen mode.
std::string CanonicalizarNo(xmlDoc* doc, xmlNode* node, TSSLC14NMode modo) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) throw EIbiraDFeException("Erro: Falha ao localizar o nó Raiz");
    if (!node || node == root) return C14NDocumento(doc, XML_C14N_1_0);
    nfe::xml::XmlDocPtr copia(xmlNewDoc(X("1.0")));
    xmlNode* no = copia ? xmlDocCopyNode(node, copia.get(), 1) : nullptr;
    if (!no) throw EIbiraDFeException("Erro ao selecionar os elementos do XML.");
    xmlDocSetRootElement(copia.get(), no);
    for (xmlNs* ns = root->nsDef; ns; ns = ns->next) {
        if (!xmlSearchNs(copia.get(), no, ns->prefix)) xmlNewNs(no, ns->href, ns->prefix);
    }
    return C14NDocumento(copia.get(),
                         modo == TSSLC14NMode::cmC14N_EXCLUSIVE ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0);
}

std::string CanonicalizarElemento(xmlDoc* doc, const std::string& nome, TSSLC14NMode modo) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) throw EIbiraDFeException("Erro: Falha ao localizar o nó Raiz");
    if (plat::Trim(nome).empty()) return CanonicalizarNo(doc, nullptr, modo);
    xmlNode* no = LocalizarElemento(root, nome);
    if (!no) throw EIbiraDFeException("Erro: Falha ao localizar o nó de Assinatura");
    return CanonicalizarNo(doc, no, modo);
}

bool EhAssinatura(const xmlNode* n, const std::string& nome, const std::string& ns) { return Combina(n, nome, ns); }

// Serialised without indentation; elements without content as a start and an end tag.
std::string Serializar(xmlDoc* doc) {
    xmlBuffer* buf = xmlBufferCreate();
    if (!buf) throw EIbiraDFeException("Erro ao gerar o XML assinado");
    const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
    xmlSaveCtxt* save = xmlSaveToBuffer(buf, encoding, XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML);
    long rc = save ? xmlSaveDoc(save, doc) : -1;
    if (save && xmlSaveClose(save) < 0) rc = -1;
    std::string out = rc < 0 ? std::string()
                             : std::string(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                           static_cast<std::size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    if (rc < 0) throw EIbiraDFeException(ObterErroLibXml("Erro ao gerar o XML assinado"));
    return out;
}

std::string SemQuebrasDeLinha(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

void DefinirConteudo(xmlNode* node, const std::string& value) { xmlNodeSetContent(node, X(value.c_str())); }

// Line breaks that reach the tree through character references (&#10;, &#13;) are written
// out raw and would then be cut from the one-line result after the digest was taken: they
// go from the text before signing, like those of the source text.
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

// The schema file and every file it includes or imports (by schemaLocation, followed
// through the included ones): what a parsed schema depends on.
std::vector<std::string> ArquivosDoSchema(const std::string& arquivo) {
    std::vector<std::string> arquivos{arquivo};
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        std::string texto;
        try {
            texto = plat::ReadFileBytes(arquivos[i]);
        } catch (const plat::Exception&) {
            continue;
        }
        const std::string pasta = plat::IncludeTrailingSeparator(plat::ExtractFileDir(arquivos[i]));
        for (std::size_t p = texto.find("schemaLocation"); p != std::string::npos;
             p = texto.find("schemaLocation", p + 1)) {
            std::size_t q = texto.find_first_not_of(" \t\r\n=", p + 14);
            if (q == std::string::npos || (texto[q] != '"' && texto[q] != '\'')) continue;
            const std::size_t fim = texto.find(texto[q], q + 1);
            if (fim == std::string::npos) continue;
            const std::string local = texto.substr(q + 1, fim - q - 1);
            if (local.find("://") != std::string::npos) continue;
            const std::string caminho = local.rfind('/', 0) == 0 ? local : pasta + local;
            if (std::find(arquivos.begin(), arquivos.end(), caminho) == arquivos.end()) arquivos.push_back(caminho);
        }
    }
    return arquivos;
}

// Size and modification time of each file: a changed one makes the parsed schema stale.
std::string AssinaturaDosArquivos(const std::vector<std::string>& arquivos) {
    std::string sig;
    struct stat st {};
    for (const std::string& a : arquivos) {
        if (stat(a.c_str(), &st) != 0) {
            sig += a + ":-;";
            continue;
        }
        sig += a + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + ";";
    }
    return sig;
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
    void Store(const std::string& arquivo, std::vector<std::string> arquivos, std::string assinatura,
               std::shared_ptr<xmlSchema> schema) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= kMaxEntries && !entries_.count(arquivo)) entries_.erase(entries_.begin());
        entries_[arquivo] = Entry{std::move(arquivos), std::move(assinatura), std::move(schema)};
    }

private:
    static constexpr std::size_t kMaxEntries = 16;
    struct Entry {
        std::vector<std::string> arquivos;
        std::string assinatura;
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

}  // namespace

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                           const std::string& infElement, const std::string& SignatureNode,
                                           const std::string& SelectionNamespaces,
                                           const std::string& IdSignature, const std::string& IdAttr,
                                           const std::string& IdSignatureValue) {
    InicializarLibXml2();
    // The signed text is returned as one line. Line breaks go before the digest is taken,
    // so that the signature covers exactly the text that is returned.
    const bool declaraUTF8 = XmlEhUTF8(ConteudoXML);
    std::string xml = SemQuebrasDeLinha(ConteudoXML);
    if (!declaraUTF8)
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + RemoverDeclaracaoXml(xml);

    // The identifier of the signed element (for a note "NFe" and the access key).
    const std::string uri = ExtrairURI(xml, infElement, IdAttr);

    xmlResetLastError();
    std::string erro;
    nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(xml, erro);
    if (!doc || !xmlDocGetRootElement(doc.get())) throw EIbiraDFeException(ObterErroLibXml(kFalhaInterpretar));
    xmlDoc* d = doc.get();
    RetirarQuebrasDoTexto(d->children);

    std::string nomeAssinatura = SignatureNode, ns = SelectionNamespaces;
    AjustarNoAssinatura(nomeAssinatura, ns);
    if (xmlNode* antiga = LocalizarNoAssinatura(d, nomeAssinatura, infElement, ns)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }

    const std::string entradaDigest =
        uri.empty() ? CanonicalizarNo(d, nullptr, ssl_.SSLC14NMode())
                    : CanonicalizarElemento(d, infElement, ssl_.SSLC14NMode());

    // The empty signature, parsed on its own and appended to the document element.
    const std::string modelo =
        MontarTemplateAssinatura(uri, true, IdSignature, ssl_.SSLC14NMode() == TSSLC14NMode::cmC14N_EXCLUSIVE,
                                 IdSignatureValue, ssl_.SSLDgst());
    nfe::xml::XmlDocPtr temp = nfe::xml::ParseXmlSafely("<a>" + modelo + "</a>", erro);
    if (!temp || !xmlDocGetRootElement(temp.get())) throw EIbiraDFeException(ObterErroLibXml("Erro ao montar a assinatura"));
    xmlNode* destino = LocalizarElemento(xmlDocGetRootElement(d), docElement);
    if (!destino) throw EIbiraDFeException("Nenhum elemento encontrado");
    xmlNode* copia = xmlDocCopyNode(xmlDocGetRootElement(temp.get()), d, 1);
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

    xmlNode* digestValue = LocalizarElemento(assinatura, "DigestValue");
    if (!digestValue) throw EIbiraDFeException("Node DigestValue não encontrado");
    DefinirConteudo(digestValue, ssl_.CalcHash(entradaDigest, ssl_.SSLDgst(), TSSLHashOutput::outBase64, false));

    xmlNode* signedInfo = LocalizarElemento(assinatura, "SignedInfo");
    if (!signedInfo) throw EIbiraDFeException("Node SignedInfo não encontrado");
    const std::string canonicoSignedInfo = CanonicalizarNo(d, signedInfo, ssl_.SSLC14NMode());
    xmlNode* signatureValue = LocalizarElemento(assinatura, "SignatureValue");
    if (!signatureValue) throw EIbiraDFeException("Node SignatureValue não encontrado");
    DefinirConteudo(signatureValue,
                    ssl_.CalcHash(canonicoSignedInfo, ssl_.SSLDgst(), TSSLHashOutput::outBase64, true));

    xmlNode* x509 = LocalizarElemento(assinatura, "X509Certificate");
    if (!x509) throw EIbiraDFeException("Node X509Certificate não encontrado");
    ssl_.CarregarCertificadoSeNecessario();
    DefinirConteudo(x509, ssl_.DadosCertificado().DERBase64());

    std::string resultado = Serializar(d);
    if (!declaraUTF8) resultado = RemoverDeclaracaoXml(resultado);
    return SemQuebrasDeLinha(resultado);
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    InicializarLibXml2();
    MsgErro.clear();
    xmlResetLastError();
    std::string erro;
    nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(ConteudoXML, erro);
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        MsgErro = ObterErroLibXml(kFalhaInterpretar);
        return false;
    }

    std::shared_ptr<xmlSchema> schema;
    if (ReutilizarSchemas_) schema = SchemaCache::Instance().Find(ArqSchema);
    if (!schema) {
        std::vector<std::string> arquivos;
        std::string assinatura;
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
    xmlSchemaSetValidStructuredErrors(valid, Silencio, nullptr);
    const int rc = xmlSchemaValidateDoc(valid, doc.get());
    xmlSchemaFreeValidCtxt(valid);
    if (rc == 0) return true;
    MsgErro = ObterErroLibXml("");
    if (MsgErro.empty()) MsgErro = "Erro indefinido, ao validar o Documento com o Schema";
    return false;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                                const std::string& infElement, const std::string& SignatureNode,
                                                const std::string& SelectionNamespaces,
                                                const std::string&, const std::string&) {
    InicializarLibXml2();
    MsgErro.clear();
    // Whatever happens, the configured certificate is loaded again on its next use.
    struct Descarregar {
        TDFeSSL& ssl;
        ~Descarregar() { ssl.DescarregarCertificado(); }
    } descarregar{ssl_};

    xmlResetLastError();
    std::string erro;
    nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(ConteudoXML, erro);
    if (!doc) {
        MsgErro = ObterErroLibXml(kFalhaInterpretar);
        return false;
    }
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

    try {
        const std::string textoAssinatura = nfe::xml::DumpNode(d, assinatura);
        xmlNode* reference = LocalizarElemento(assinatura, "Reference");
        std::string uriValor;
        if (reference) {
            if (xmlChar* v = xmlGetNoNsProp(reference, X("URI"))) {
                uriValor = S(v);
                xmlFree(v);
            }
        }
        auto conteudo = [](xmlNode* n) {
            std::string out;
            if (xmlChar* v = n ? xmlNodeGetContent(n) : nullptr) {
                out = S(v);
                xmlFree(v);
            }
            return out;
        };
        const std::string digestValue = plat::Base64Decode(conteudo(LocalizarElemento(assinatura, "DigestValue")));
        const TSSLDgst digest = DigestDoXml(textoAssinatura);

        std::string entrada;
        if (!uriValor.empty()) {
            entrada = CanonicalizarElemento(d, infElement, ssl_.SSLC14NMode());
        } else {
            // The whole document without its signature, which is put back afterwards.
            xmlNode* pai = assinatura->parent;
            xmlNode* seguinte = assinatura->next;
            xmlUnlinkNode(assinatura);
            entrada = CanonicalizarNo(d, nullptr, ssl_.SSLC14NMode());
            if (seguinte)
                xmlAddPrevSibling(seguinte, assinatura);
            else
                xmlAddChild(pai, assinatura);
        }
        if (digestValue.empty() || !ssl_.ValidarHash(entrada, digest, digestValue, false)) {
            MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
            return false;
        }

        const std::string certificado = conteudo(LocalizarElemento(assinatura, "X509Certificate"));
        if (!ssl_.CarregarCertificadoPublico(plat::Trim(certificado))) {
            MsgErro = "Certificado (X509Certificate) da assinatura inválido";
            return false;
        }
        xmlNode* signedInfo = LocalizarElemento(assinatura, "SignedInfo");
        if (!signedInfo) {
            MsgErro = "Node SignedInfo não encontrado";
            return false;
        }
        const std::string signatureValue =
            plat::Base64Decode(conteudo(LocalizarElemento(assinatura, "SignatureValue")));
        if (signatureValue.empty() ||
            !ssl_.ValidarHash(CanonicalizarNo(d, signedInfo, ssl_.SSLC14NMode()), digest, signatureValue, true)) {
            MsgErro = "SignatureValue não confere com o certificado da assinatura";
            return false;
        }
        return true;
    } catch (const EIbiraDFeException& e) {
        MsgErro = e.what();
        return false;
    }
}

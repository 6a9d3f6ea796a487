#include "nfe/xml/xml_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/encoding.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/value_text.h"
#include "nfe/xml/xml_text.h"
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
std::string DecodeContent(std::string s) {
    if (plat::IsValidUtf8(s)) return s;
    return plat::AnsiToUtf8(s);
}

std::string LastLibXmlMessage() {
    const xmlError* e = xmlGetLastError();
    return e && e->message ? std::string(e->message) : std::string();
}

// Removes every entity reference under `node` (attribute values included): a recovered
// tree keeps those to entities nothing declares.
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

namespace {

// The first fatal error of a parse: its cause, where the later errors follow from it. Code
// -1: a reason of ours, not libxml2's.
struct TErroDeParse {
    int codigo = 0;
    std::string mensagem;
};
thread_local TErroDeParse primeiroErroDeParse;

// Keeps the first fatal error of a parse; a warning (a processing instruction whose name
// begins with "xml", say) is no cause of anything.
void GuardarErro(TErroDeParse& primeiro, const xmlError* e) {
    if (!e || !e->code || e->level != XML_ERR_FATAL || primeiro.codigo) return;
    primeiro.codigo = e->code;
    primeiro.mensagem = e->message ? plat::Trim(e->message) : std::string();
}

// A parse that failed without a fatal error reported to its handler: its last error is the
// cause (an empty document when it has none).
void GuardarUltimoSeNenhum(TErroDeParse& primeiro, xmlParserCtxt* ctxt) {
    if (primeiro.codigo) return;
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    primeiro.codigo = e && e->code ? e->code : XML_ERR_DOCUMENT_EMPTY;
    primeiro.mensagem = e && e->message ? plat::Trim(e->message) : std::string();
}

const char* const kRecusaDoctype = "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.";

const char* const kDeclaracaoForaDoInicio =
    "O XML tem uma declaração <?xml ... ?> onde não começa um documento: ela só pode estar no início de cada "
    "documento.";

// libxml2's words for a declaration where no document begins (a name "xml" written otherwise
// is "Invalid PI name", the same code).
constexpr std::string_view kLibDeclaracaoForaDoInicio = "XML declaration allowed only at the start";

// Why a parse failed, from its first fatal error: in our words where we have them, else in
// libxml2's. `texto` is what the parser was handed.
std::string MotivoDoParser(const TErroDeParse& primeiro, std::string_view texto) {
    if (primeiro.codigo == -1) return primeiro.mensagem;
    if (InicioDoDocumento(texto, false).declaracaoMalformada) return kDeclaracaoMalformada;
    switch (primeiro.codigo) {
        case 0:
            return "Documento XML vazio ou inválido.";
        case XML_ERR_RESERVED_XML_NAME:
            if (plat::StartsWith(primeiro.mensagem, kLibDeclaracaoForaDoInicio)) return kDeclaracaoForaDoInicio;
            break;
        case XML_ERR_UNSUPPORTED_ENCODING:
            if (const auto p = primeiro.mensagem.rfind(' '); p != std::string::npos)
                return CodificacaoNaoLida(primeiro.mensagem.substr(p + 1));
            break;
        case XML_I18N_CONV_FAILED:
            return kBytesForaDaCodificacao;
        default:
            break;
    }
    return primeiro.mensagem.empty() ? std::string("Documento XML vazio ou inválido.") : primeiro.mensagem;
}

// Set when the last parse prepared by PararNoDoctype on this thread met a declaration.
thread_local bool doctypeLido = false;

// A new context starts from libxml2's process-wide defaults, which any library in the process
// may have changed: the settings that keep a parse from substituting entities, loading a DTD
// or validating are forced on it, per call.
void SemEntidadesNemDtd(xmlParserCtxt* ctxt) {
    ctxt->options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                       XML_PARSE_XINCLUDE | XML_PARSE_HUGE);
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
}

// A parser released with whatever it built: a pass that builds no tree may still have had one
// made for it (libxml2 makes one to hold the entities of an internal subset read with
// substitution on, which SemEntidadesNemDtd turns off; freed here whatever made it).
void LiberarContexto(xmlParserCtxt* ctxt) {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
}

// The parser of `ctxt` stops at a document type declaration, right after its name and
// external identifier: from there it hands nothing more to its handlers, so no entity is
// declared, none substituted (SemEntidadesNemDtd) and an external subset never loaded; none
// is expanded, once or twenty thousand times.
void PararNoDoctype(xmlParserCtxt* ctxt) {
    SemEntidadesNemDtd(ctxt);
    doctypeLido = false;
    ctxt->sax->internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
        doctypeLido = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(c));
    };
}

// After a parse prepared by PararNoDoctype: a text that had a declaration is refused, its
// parser released with what it built.
void RecusarSeTeveDoctype(xmlParserCtxt* ctxt) {
    if (!doctypeLido) return;
    LiberarContexto(ctxt);
    throw EIbiraXmlException(kRecusaDoctype);
}

void GuardarPrimeiroErro(void*, xmlErrorPtr e) { GuardarErro(primeiroErroDeParse, e); }
}  // namespace

int PrimeiroErroDeParse() { return primeiroErroDeParse.codigo; }

std::string CodificacaoNaoLida(std::string_view nome) {
    return "O XML declara a codificação \"" + std::string(nome) +
           "\", que o programa não lê: ele lê UTF-8, UTF-16 e as páginas de código ISO-8859 e Windows.";
}

bool CodificacaoLida(std::string_view nome) {
    // the name in capitals without separators: "iso_8859-1", "ISO8859-1" and "iso-8859-1" alike
    std::string n;
    for (char c : nome)
        if (c != '-' && c != '_' && c != ' ') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto comeca = [&](std::string_view p) { return n.compare(0, p.size(), p) == 0; };
    return n.empty() || n == "UTF8" || n == "ASCII" || n == "USASCII" || comeca("UTF16") || comeca("ISO8859") ||
           comeca("LATIN") || comeca("WINDOWS125") || comeca("CP125");
}

std::string ErroDeTamanho(std::size_t bytes) {
    if (bytes <= kTamanhoMaximoXml) return {};
    constexpr double kMB = 1024.0 * 1024.0;
    return "O XML tem " + plat::FormatFloatBR("#,##0.0", static_cast<double>(bytes) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(bytes)) + " bytes); o limite é de " +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml)) + " bytes).";
}

void ExigirTamanhoMaximo(std::size_t bytes) {
    if (std::string erro = ErroDeTamanho(bytes); !erro.empty()) throw EIbiraXmlException(erro);
}

std::string LerArquivoXml(const std::string& caminho) {
    std::string bytes;
    ExigirTamanhoMaximo(plat::ReadRegularFileUpTo(caminho, kTamanhoMaximoXml, bytes));
    return bytes;
}

XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error, bool recuperar, std::size_t tamanhoDado) {
    EnsureLibXml2();
    error.clear();
    primeiroErroDeParse = {};
    error = ErroDeTamanho(tamanhoDado == kTamanhoProprio ? bytes.size() : tamanhoDado);
    if (!error.empty()) return nullptr;
    // where the document begins, by the rule of every text of documents: what stands before
    // its declaration is passed over, and the parser reads the declaration itself
    // (a recovered parse takes the text as it is: libxml2 makes what it can of it)
    const TInicioDoDocumento inicio = InicioDoDocumento(bytes, false);
    if (inicio.declaracaoMalformada && !recuperar) {
        primeiroErroDeParse.codigo = XML_ERR_RESERVED_XML_NAME;
        error = kDeclaracaoMalformada;
        return nullptr;
    }
    bytes.remove_prefix(inicio.inicioDoParse);
    const char* data = bytes.empty() ? "" : bytes.data();
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(data, static_cast<int>(bytes.size()));
    if (!ctxt) {
        error = bytes.empty() ? "Documento XML vazio." : kLibNaoCarregada;
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, SafeParseOptions() | (recuperar ? XML_PARSE_RECOVER : 0));
    // (PararNoDoctype forces what keeps entities and DTDs out; these keep the text as it is)
    ctxt->options &= ~XML_PARSE_NOBLANKS;
    ctxt->pedantic = 0;
    ctxt->keepBlanks = 1;
    if (ctxt->sax) {
        ctxt->sax->ignorableWhitespace = ctxt->sax->characters;
        ctxt->sax->serror = GuardarPrimeiroErro;
    }
    PararNoDoctype(ctxt);
    xmlParseDocument(ctxt);
    RecusarSeTeveDoctype(ctxt);
    XmlDocPtr doc;
    if (!ctxt->wellFormed) {
        GuardarUltimoSeNenhum(primeiroErroDeParse, ctxt);
        error = MotivoDoParser(primeiroErroDeParse, bytes);
    }
    if (ctxt->myDoc && (ctxt->wellFormed || recuperar)) {
        doc.reset(ctxt->myDoc);
    } else if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
    }
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (doc && doc->children) DropEntityRefs(doc->children);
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

xmlNode* Raiz(const XmlDocPtr& doc) { return doc ? xmlDocGetRootElement(doc.get()) : nullptr; }

namespace {

// What a pass that builds nothing follows of a text: the depth of its elements, where its
// first document ends, its first fatal error and where the parser met it, the element
// `antes` asks about, and whether the parser read the text in an encoding of its own finding.
struct Leitura {
    int nivel = 0;
    long fim = -1;
    long erroEm = -1;
    TErroDeParse erro;
    TAntesDoErro* antes = nullptr;
    bool codificacaoPropria = false;
};

Leitura& LeituraDe(void* ctxt) { return *static_cast<Leitura*>(static_cast<xmlParserCtxt*>(ctxt)->_private); }

bool EhOPerguntado(const Leitura& l, const xmlChar* nome, const xmlChar* uri) {
    if (!l.antes || !nome || l.antes->elemento != reinterpret_cast<const char*>(nome)) return false;
    return !uri || !*uri || xmlStrEqual(uri, reinterpret_cast<const xmlChar*>(nfe::kNamespaceNFe));
}

// An encoder the parser took on its own (from the first bytes: UTF-32, EBCDIC), where the
// pass gave it none.
bool CodificouSozinho(xmlParserCtxt* ctx, const Leitura& l) {
    return !l.codificacaoPropria && ctx->input && ctx->input->buf && ctx->input->buf->encoder;
}

// Only the elements are followed: nothing is built, nothing expanded; the parser stops
// after the end of the first root element, and at a document type declaration.
void SeguirElementos(xmlParserCtxt* ctxt, Leitura& leitura) {
    xmlSAXHandler* sax = ctxt->sax;
    std::memset(sax, 0, sizeof(*sax));
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElementNs = [](void* c, const xmlChar* nome, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                             int, int, const xmlChar**) {
        Leitura& l = LeituraDe(c);
        ++l.nivel;
        if (EhOPerguntado(l, nome, uri)) l.antes->abriu = true;
    };
    sax->endElementNs = [](void* c, const xmlChar* nome, const xmlChar*, const xmlChar* uri) {
        auto* ctx = static_cast<xmlParserCtxt*>(c);
        Leitura& l = LeituraDe(c);
        if (EhOPerguntado(l, nome, uri)) l.antes->fechou = true;
        if (--l.nivel == 0 && l.fim < 0 && ctx->wellFormed) {
            if (CodificouSozinho(ctx, l)) {
                l.erro = {-1, kCodificacaoDetectadaNaoLida};
                l.erroEm = 0;
            } else {
                l.fim = xmlByteConsumed(ctx);
            }
            xmlStopParser(ctx);
        }
    };
    // (without recovery the parser calls the handler no more after its first error: what
    // it told of the elements came before it)
    sax->serror = [](void* c, xmlErrorPtr e) {
        Leitura& l = LeituraDe(c);
        if (!e || e->level != XML_ERR_FATAL || l.erroEm >= 0) return;
        l.erroEm = xmlByteConsumed(static_cast<xmlParserCtxt*>(c));
        GuardarErro(l.erro, e);
        if (CodificouSozinho(static_cast<xmlParserCtxt*>(c), l)) l.erro = {-1, kCodificacaoDetectadaNaoLida};
    };
    ctxt->_private = &leitura;
    PararNoDoctype(ctxt);
}

// Windows-1252 as the program reads it everywhere (plat::AnsiToUtf8: the five bytes the code
// page leaves unassigned are the C1 controls), for the parser: a document that declares no
// encoding and is not UTF-8.
struct Windows1252 {
    std::array<std::string, 256> utf8;
    std::unordered_map<char32_t, unsigned char> bytes;
    Windows1252() {
        for (int b = 0; b < 256; ++b) {
            utf8[b] = plat::AnsiToUtf8(std::string(1, static_cast<char>(b)));
            bytes.emplace(plat::Utf8ToCodePoints(utf8[b]).front(), static_cast<unsigned char>(b));
        }
    }
    static const Windows1252& Tabela() {
        static const Windows1252 t;
        return t;
    }
};

int Windows1252ParaUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    const Windows1252& t = Windows1252::Tabela();
    int o = 0, i = 0;
    for (; i < *inlen; ++i) {
        const std::string& c = t.utf8[in[i]];
        if (o + static_cast<int>(c.size()) > *outlen) break;
        std::memcpy(out + o, c.data(), c.size());
        o += static_cast<int>(c.size());
    }
    *outlen = o;
    *inlen = i;
    return o;
}

// The way back, for the parser to count the bytes it took (xmlByteConsumed): only characters
// that came from the way in reach it.
int Utf8ParaWindows1252(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    const Windows1252& t = Windows1252::Tabela();
    int o = 0, i = 0;
    while (i < *inlen && o < *outlen) {
        const unsigned char c = in[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > *inlen) break;  // the rest of the character comes with the next call
        const std::string_view caractere(reinterpret_cast<const char*>(in + i), static_cast<std::size_t>(n));
        const std::u32string cp = plat::Utf8ToCodePoints(caractere);
        const auto b = t.bytes.find(cp.empty() ? 0xFFFD : cp.front());
        if (b == t.bytes.end()) {
            *outlen = o;
            *inlen = i;
            return -2;
        }
        out[o++] = b->second;
        i += n;
    }
    *outlen = o;
    *inlen = i;
    return o;
}

// The handler of an encoding by name: libxml2's own, or the program's Windows-1252. Null for
// a name libxml2 does not know.
xmlCharEncodingHandler* Codificador(std::string_view nome) {
    if (nome == kWindows1252DoPrograma) {
        static xmlCharEncodingHandler h = [] {
            xmlCharEncodingHandler novo{};
            novo.name = const_cast<char*>("windows-1252");
            novo.input = Windows1252ParaUtf8;
            novo.output = Utf8ParaWindows1252;
            return novo;
        }();
        return &h;  // never freed: libxml2 frees only the handlers it made itself
    }
    return xmlFindCharEncodingHandler(std::string(nome).c_str());
}

// The pass reads its text in `codificacao` (empty: UTF-8, as the parser takes a text by
// default). Empty when it does; otherwise why not, the parser left to its caller to release
// (a handler the switch takes is the parser's to free, whether the switch works or not).
std::string LerNaCodificacao(xmlParserCtxt* ctxt, std::string_view codificacao, Leitura& leitura) {
    if (codificacao.empty()) return {};
    if (codificacao != kWindows1252DoPrograma && !CodificacaoLida(codificacao)) return CodificacaoNaoLida(codificacao);
    xmlCharEncodingHandler* h = Codificador(codificacao);
    if (!h) return CodificacaoNaoLida(codificacao);
    if (xmlSwitchToEncoding(ctxt, h) != 0) return kBytesForaDaCodificacao;
    leitura.codificacaoPropria = true;
    return {};
}

// Whether the text, given to the parser as the start of a longer one (what is read as it
// arrives), holds nothing wrong and has not ended its first document: the text just stops.
bool Interrompido(std::string_view texto, std::string_view codificacao) {
    const int tamanho = static_cast<int>(texto.size());
    const int inicio = std::min(tamanho, 4);  // what the parser tells the encoding by
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, texto.data(), inicio, nullptr);
    if (!ctxt) return false;
    xmlCtxtUseOptions(ctxt, SafeParseOptions());
    Leitura leitura;
    SeguirElementos(ctxt, leitura);
    if (!LerNaCodificacao(ctxt, codificacao, leitura).empty()) {
        LiberarContexto(ctxt);
        return false;
    }
    xmlParseChunk(ctxt, texto.data() + inicio, tamanho - inicio, 0);
    RecusarSeTeveDoctype(ctxt);
    LiberarContexto(ctxt);
    return leitura.erroEm < 0 && leitura.fim < 0;
}

}  // namespace

// What the parser is handed of a text at a time when only its first document is wanted: a
// document of a few bytes costs as much, however long the text after it.
constexpr int kBlocoDeLeitura = 512;

std::size_t FimDoPrimeiroDocumento(std::string_view texto, std::string& erro, TAntesDoErro* antes,
                                   std::string_view codificacao, int linha) {
    Leitura leitura;
    if (antes) *antes = TAntesDoErro{antes->elemento};
    leitura.antes = antes;
    erro.clear();
    EnsureLibXml2();
    const auto falhou = [&](std::string motivo, std::size_t posicao) -> std::size_t {
        erro = std::move(motivo);
        if (antes) antes->posicao = posicao;
        return 0;
    };
    // The parser takes the text as it reads it, a block at a time, not as a copy of the
    // whole: a text of many documents is gone through once, not once per document.
    struct Fonte {
        std::string_view resto;
    } fonte{texto};
    xmlParserCtxt* ctxt = xmlCreateIOParserCtxt(
        nullptr, nullptr,
        [](void* f, char* buffer, int tamanho) -> int {
            std::string_view& resto = static_cast<Fonte*>(f)->resto;
            const std::size_t n = std::min({resto.size(), static_cast<std::size_t>(std::max(tamanho, 0)),
                                            std::size_t{kBlocoDeLeitura}});
            std::memcpy(buffer, resto.data(), n);
            resto.remove_prefix(n);
            return static_cast<int>(n);
        },
        nullptr, &fonte, XML_CHAR_ENCODING_NONE);
    if (!ctxt) return falhou("Documento XML vazio ou inválido.", texto.size());
    xmlCtxtUseOptions(ctxt, SafeParseOptions());
    SeguirElementos(ctxt, leitura);
    if (ctxt->input) ctxt->input->line = std::max(linha, 1);
    // the encoding the text before the document declared: its bytes are read in it
    if (std::string motivo = LerNaCodificacao(ctxt, codificacao, leitura); !motivo.empty()) {
        LiberarContexto(ctxt);
        return falhou(std::move(motivo), 0);
    }
    xmlParseDocument(ctxt);
    RecusarSeTeveDoctype(ctxt);
    if (leitura.fim <= 0) {
        GuardarUltimoSeNenhum(leitura.erro, ctxt);
        erro = MotivoDoParser(leitura.erro, texto);
    }
    LiberarContexto(ctxt);
    if (leitura.fim > 0) return static_cast<std::size_t>(leitura.fim);
    if (antes) {
        antes->posicao = leitura.erroEm < 0 ? texto.size()
                                            : std::min(texto.size(), static_cast<std::size_t>(leitura.erroEm));
        // "Start tag expected": raised only outside the root element, before it begins
        antes->semDocumento = leitura.erro.codigo == XML_ERR_DOCUMENT_EMPTY;
        if (antes->abriu && !antes->fechou) antes->interrompido = Interrompido(texto, codificacao);
    }
    return 0;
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

// The byte range of the element at `caminho` (the positions of it and its ancestors among
// their parents' child elements) in the text, as the parser reads it: [inicio, fim).
struct Trecho {
    std::vector<int> caminho;   // what is looked for
    std::vector<int> contagem;  // child elements seen at each open depth
    long fimDaAbertura = -1, fim = -1;
};

bool NoCaminho(const Trecho& t) {
    if (t.contagem.size() - 1 != t.caminho.size()) return false;
    for (std::size_t i = 0; i < t.caminho.size(); ++i)
        if (t.contagem[i] - 1 != t.caminho[i]) return false;
    return true;
}

}  // namespace

std::string TextoDoElemento(std::string_view texto, const xmlNode* node, TNamespaces modo) {
    if (!node || !node->doc) return ElementoIsolado(node, modo);
    // a text in another encoding counts its bytes otherwise: the element is written anew
    if (node->doc->encoding && !xmlStrEqual(node->doc->encoding, reinterpret_cast<const xmlChar*>("UTF-8")) &&
        !xmlStrEqual(node->doc->encoding, reinterpret_cast<const xmlChar*>("utf-8")))
        return ElementoIsolado(node, modo);
    Trecho t;
    for (const xmlNode* n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        int pos = 0;
        for (const xmlNode* p = n->prev; p; p = p->prev)
            if (p->type == XML_ELEMENT_NODE) ++pos;
        t.caminho.insert(t.caminho.begin(), pos);
    }
    t.contagem.push_back(0);
    EnsureLibXml2();
    if (texto.size() > static_cast<std::size_t>(INT_MAX)) return ElementoIsolado(node, modo);
    // the text from where ParseXmlSafely read it
    texto.remove_prefix(InicioDoDocumento(texto, false).inicioDoParse);
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(texto.data(), static_cast<int>(texto.size()));
    if (!ctxt) return ElementoIsolado(node, modo);
    xmlCtxtUseOptions(ctxt, SafeParseOptions());
    // only where the elements start and end is followed: nothing is built or expanded
    xmlSAXHandler* sax = ctxt->sax;
    std::memset(sax, 0, sizeof(*sax));
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElementNs = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                             const xmlChar**) {
        auto* ctx = static_cast<xmlParserCtxt*>(c);
        auto* tr = static_cast<Trecho*>(ctx->_private);
        ++tr->contagem.back();
        tr->contagem.push_back(0);
        if (tr->fimDaAbertura < 0 && NoCaminho(*tr)) tr->fimDaAbertura = xmlByteConsumed(ctx);
    };
    sax->endElementNs = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* ctx = static_cast<xmlParserCtxt*>(c);
        auto* tr = static_cast<Trecho*>(ctx->_private);
        if (tr->fimDaAbertura >= 0 && tr->fim < 0 && NoCaminho(*tr)) {
            tr->fim = xmlByteConsumed(ctx);
            xmlStopParser(ctx);
        }
        tr->contagem.pop_back();
    };
    ctxt->_private = &t;
    PararNoDoctype(ctxt);
    xmlParseDocument(ctxt);
    RecusarSeTeveDoctype(ctxt);
    LiberarContexto(ctxt);
    if (t.fimDaAbertura <= 0 || t.fim <= t.fimDaAbertura || static_cast<std::size_t>(t.fim) > texto.size())
        return ElementoIsolado(node, modo);
    // No "<" stands inside a start tag (an attribute value writes it as a reference): the
    // last one before the end of the start tag opens it.
    const std::size_t inicio = texto.rfind('<', static_cast<std::size_t>(t.fimDaAbertura) - 1);
    std::string nome = node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix) + std::string(":")
                                                    : std::string();
    nome += reinterpret_cast<const char*>(node->name);
    const std::size_t depoisDoNome = inicio + 1 + nome.size();
    if (inicio == std::string_view::npos || texto.compare(inicio + 1, nome.size(), nome) != 0 ||
        depoisDoNome > texto.size())
        return ElementoIsolado(node, modo);
    return std::string(texto.substr(inicio, depoisDoNome - inicio)) + DeclaracoesQueFaltam(node, modo) +
           std::string(texto.substr(depoisDoNome, static_cast<std::size_t>(t.fim) - depoisDoNome));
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

void TIbiraXmlDocument::LoadFromFile(const std::string& filename) { LoadFromXml(nfe::xml::LerArquivoXml(filename)); }

void TIbiraXmlDocument::LoadFromStream(std::istream& stream) {
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    LoadFromXml(bytes);
}

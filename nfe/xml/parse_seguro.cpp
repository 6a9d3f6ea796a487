#include "nfe/xml/parse_seguro.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include <libxml/globals.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/erros_do_parser.h"
#include "nfe/xml/inicio_do_documento.h"
#include "platform/text.h"

namespace nfe::xml {

int SafeParseOptions() { return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING; }

void XmlDocDeleter::operator()(xmlDoc* doc) const {
    if (doc) xmlFreeDoc(doc);
}

xmlNode* Raiz(const XmlDocPtr& doc) { return doc ? xmlDocGetRootElement(doc.get()) : nullptr; }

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

// While a parse runs, the errors libxml2 raises without its parser (a byte the encoding's
// converter cannot read, which the parser itself then only sees as the end of its data) reach
// the thread's handler alone: they are the parse's, kept as its own.
class TErrosDoConversor {
public:
    explicit TErrosDoConversor(TErroDeParse& destino)
        : funcao_(xmlStructuredError), dados_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(&destino, [](void* d, xmlErrorPtr e) {
            if (e && e->domain == XML_FROM_I18N) GuardarErro(*static_cast<TErroDeParse*>(d), e);
        });
    }
    ~TErrosDoConversor() { xmlSetStructuredErrorFunc(dados_, funcao_); }
    TErrosDoConversor(const TErrosDoConversor&) = delete;
    TErrosDoConversor& operator=(const TErrosDoConversor&) = delete;

private:
    xmlStructuredErrorFunc funcao_;
    void* dados_;
};

// libxml2's words for a declaration where no document begins (a name "xml" written otherwise
// is "Invalid PI name", the same code and another cause).
constexpr std::string_view kLibDeclaracaoForaDoInicio = "XML declaration allowed only at the start";

// Why a parse failed, from its first fatal error: in our words where we have them, else in
// the Portuguese sentence of libxml2's code with libxml2's words after it as detail.
std::string MotivoDoParser(const TErroDeParse& primeiro) {
    if (primeiro.codigo == -1) return primeiro.mensagem;
    switch (primeiro.codigo) {
        case XML_ERR_RESERVED_XML_NAME:
            if (plat::StartsWith(primeiro.mensagem, kLibDeclaracaoForaDoInicio)) return kDeclaracaoForaDoInicio;
            break;
        case XML_I18N_CONV_FAILED:
            return kBytesForaDaCodificacao;
        default:
            break;
    }
    return primeiro.mensagem.empty() ? std::string("Documento XML vazio ou inválido.")
                                     : ErroDoParserEmPortugues(primeiro.codigo, primeiro.mensagem);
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

// The parser reads its text in `codificacao` (empty: UTF-8, as it takes a text by default).
// Empty when it does; otherwise why not, the parser left to its caller to release (a handler
// the switch takes is the parser's to free, whether the switch works or not).
std::string LerNaCodificacao(xmlParserCtxt* ctxt, std::string_view codificacao) {
    if (codificacao.empty()) return {};
    if (codificacao != kWindows1252DoPrograma && !CodificacaoLida(codificacao)) return CodificacaoNaoLida(codificacao);
    xmlCharEncodingHandler* h = ManipuladorDaCodificacao(codificacao);
    if (!h) return CodificacaoNaoLida(codificacao);
    if (xmlSwitchToEncoding(ctxt, h) != 0) return kBytesForaDaCodificacao;
    return {};
}

// Whether bytes read in a single-byte encoding are not all of it. Some of the parser's converters
// (ASCII's) say nothing of a byte that is not theirs, and the parser then only sees its data end
// ("Premature end of data"): the bytes tell the cause. (UTF-16's converters say it themselves.)
bool ForaDaCodificacao(std::string_view bytes, std::string_view codificacao) {
    if (codificacao.empty() || codificacao == kWindows1252DoPrograma || plat::StartsWith(codificacao, "UTF-16"))
        return false;
    std::string utf8, erro;
    return !DecodificarDocumento(bytes, codificacao, utf8, erro) && erro == kBytesForaDaCodificacao;
}

// How ParseXmlSafely reads a text: from where, in what, or why not.
struct TLeitura {
    std::size_t inicio = 0;
    std::string codificacao;  // empty: UTF-8
    std::string recusa;
    // The refusal is of a declaration that is none: one that only looks like one (a recovered
    // parse is handed it as it stands, from `inicio`), or one whose syntax libxml2 refuses
    // (passed over with what stands before the document, as `inicio` says).
    bool declaracaoRecusada = false;
};

TLeitura ComoLer(std::string_view bytes) {
    const TInicioDoDocumento inicio = InicioDoDocumento(bytes, false);
    TLeitura l;
    l.inicio = inicio.tamanho;
    l.declaracaoRecusada = inicio.falsaDeclaracao;
    if (l.declaracaoRecusada) {
        l.recusa = kDeclaracaoMalformada;
        return l;
    }
    TCodificacao c = CodificacaoDoDocumento(inicio);
    l.recusa = std::move(c.recusa);
    l.declaracaoRecusada = c.declaracaoForaDaSintaxe;
    l.codificacao = c.nome.empty() ? std::string(CodificacaoPelosBytes(bytes.substr(l.inicio))) : std::move(c.nome);
    return l;
}

// Removes every entity reference under `node` (attribute values included): a recovered tree
// keeps those to entities nothing declares.
void SemReferenciasDeEntidade(xmlNode* node) {
    for (xmlNode* c = node; c != nullptr;) {
        xmlNode* next = c->next;
        if (c->type == XML_ENTITY_REF_NODE) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else {
            if (c->type == XML_ELEMENT_NODE)
                for (xmlAttr* a = c->properties; a != nullptr; a = a->next)
                    if (a->children) SemReferenciasDeEntidade(a->children);
            if (c->children && c->type != XML_ENTITY_DECL) SemReferenciasDeEntidade(c->children);
        }
        c = next;
    }
}

}  // namespace

// The handlers that note where the elements a TLugaresDosElementos asks about stand, around
// the tree builder's own.
struct TRegistroDosLugares {
    static TLugaresDosElementos& De(void* ctx) {
        return *static_cast<TLugaresDosElementos*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    }
    static void Comecar(void* ctx, const xmlChar* nome, const xmlChar* prefixo, const xmlChar* uri, int nNs,
                        const xmlChar** ns, int nAtributos, int nPadroes, const xmlChar** atributos) {
        xmlSAX2StartElementNs(ctx, nome, prefixo, uri, nNs, ns, nAtributos, nPadroes, atributos);
        auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
        TLugaresDosElementos& t = De(ctx);
        if (ctxt->node && t.quais_(nome, uri))
            t.lugares_[ctxt->node] = {t.base_ + static_cast<std::size_t>(xmlByteConsumed(ctxt)), 0};
    }
    static void Terminar(void* ctx, const xmlChar* nome, const xmlChar* prefixo, const xmlChar* uri) {
        auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
        TLugaresDosElementos& t = De(ctx);
        if (ctxt->node)
            if (auto it = t.lugares_.find(ctxt->node); it != t.lugares_.end())
                it->second.fim = t.base_ + static_cast<std::size_t>(xmlByteConsumed(ctxt));
        xmlSAX2EndElementNs(ctx, nome, prefixo, uri);
    }
    static void Limpar(TLugaresDosElementos& t) { t.lugares_.clear(); }
    static void Preparar(xmlParserCtxt* ctxt, TLugaresDosElementos& t, std::size_t base, bool emUtf8) {
        if (!emUtf8) return;
        t.base_ = base;
        ctxt->_private = &t;
        ctxt->sax->startElementNs = Comecar;
        ctxt->sax->endElementNs = Terminar;
    }
};

std::optional<TLugaresDosElementos::Lugar> TLugaresDosElementos::De(const xmlNode* no) const {
    const auto it = lugares_.find(no);
    if (it == lugares_.end() || it->second.fim <= it->second.fimDaAbertura) return std::nullopt;
    return it->second;
}

int PrimeiroErroDeParse() { return primeiroErroDeParse.codigo; }

std::size_t InicioDaLeituraEmUtf8(std::string_view texto) {
    const TLeitura l = ComoLer(texto);
    return l.recusa.empty() && l.codificacao.empty() ? l.inicio : std::string_view::npos;
}

XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error, bool recuperar, std::size_t tamanhoDado,
                         TLugaresDosElementos* lugares) {
    EnsureLibXml2();
    if (lugares) TRegistroDosLugares::Limpar(*lugares);
    primeiroErroDeParse = {};
    error = ErroDeTamanho(tamanhoDado == kTamanhoProprio ? bytes.size() : tamanhoDado);
    if (!error.empty()) return nullptr;
    // what stands before the document is passed over; the parser reads the document in the
    // encoding the rule gives it (a recovered parse goes on over a declaration that is none:
    // libxml2 makes what it can of one that only looks like a declaration, handed to it as it
    // stands; one whose syntax it refuses has been passed over with what stood before the root)
    const TLeitura l = ComoLer(bytes);
    if (!l.recusa.empty() && !(l.declaracaoRecusada && recuperar)) {
        primeiroErroDeParse = {-1, l.recusa};
        error = l.recusa;
        return nullptr;
    }
    bytes.remove_prefix(l.inicio);
    // (the limit keeps the size within an int)
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()));
    if (!ctxt) {
        error = "Documento XML vazio.";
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
        // (the parser's count of bytes is the text's only when it reads the text as UTF-8)
        if (lugares) TRegistroDosLugares::Preparar(ctxt, *lugares, l.inicio, l.codificacao.empty());
    }
    PararNoDoctype(ctxt);
    if (std::string motivo = LerNaCodificacao(ctxt, l.codificacao); !motivo.empty()) {
        LiberarContexto(ctxt);
        primeiroErroDeParse = {-1, motivo};
        error = std::move(motivo);
        return nullptr;
    }
    {
        const TErrosDoConversor conversor(primeiroErroDeParse);
        xmlParseDocument(ctxt);
    }
    RecusarSeTeveDoctype(ctxt);
    XmlDocPtr doc;
    if (!ctxt->wellFormed) {
        GuardarUltimoSeNenhum(primeiroErroDeParse, ctxt);
        if (ForaDaCodificacao(bytes, l.codificacao)) primeiroErroDeParse = {-1, kBytesForaDaCodificacao};
        error = MotivoDoParser(primeiroErroDeParse);
    }
    // a recovered parse of a text whose declaration is none says so, whatever else was wrong
    if (l.declaracaoRecusada) error = l.recusa;
    if (ctxt->myDoc && (ctxt->wellFormed || recuperar)) {
        doc.reset(ctxt->myDoc);
    } else if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
    }
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (doc && doc->children) SemReferenciasDeEntidade(doc->children);
    return doc;
}

void PassarSemArvore(std::string_view texto, void* dados, void (*preparar)(xmlSAXHandler&)) {
    EnsureLibXml2();
    if (texto.size() > static_cast<std::size_t>(INT_MAX)) return;
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(texto.empty() ? "" : texto.data(), static_cast<int>(texto.size()));
    if (!ctxt) return;
    xmlCtxtUseOptions(ctxt, SafeParseOptions());
    xmlSAXHandler* sax = ctxt->sax;
    std::memset(sax, 0, sizeof(*sax));
    sax->initialized = XML_SAX2_MAGIC;
    preparar(*sax);
    ctxt->_private = dados;
    PararNoDoctype(ctxt);
    xmlParseDocument(ctxt);
    RecusarSeTeveDoctype(ctxt);
    LiberarContexto(ctxt);
}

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

// An encoder the parser took on its own from the first bytes, where the pass gave it none:
// what the rule of codificacao.h already refuses, should the two ever tell those bytes apart.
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

// The pass reads its text in `codificacao`, as LerNaCodificacao has it.
std::string LerNaCodificacao(xmlParserCtxt* ctxt, std::string_view codificacao, Leitura& leitura) {
    std::string motivo = LerNaCodificacao(ctxt, codificacao);
    leitura.codificacaoPropria = !codificacao.empty() && motivo.empty();
    return motivo;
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
    {
        const TErrosDoConversor conversor(leitura.erro);
        xmlParseChunk(ctxt, texto.data() + inicio, tamanho - inicio, 0);
    }
    RecusarSeTeveDoctype(ctxt);
    LiberarContexto(ctxt);
    return leitura.erroEm < 0 && leitura.fim < 0 && !leitura.erro.codigo;
}

// What the parser is handed of a text at a time when only its first document is wanted: a
// document of a few bytes costs as much, however long the text after it.
constexpr int kBlocoDeLeitura = 512;

}  // namespace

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
    // the encoding the rule gave the document: its bytes are read in it
    if (std::string motivo = LerNaCodificacao(ctxt, codificacao, leitura); !motivo.empty()) {
        LiberarContexto(ctxt);
        return falhou(std::move(motivo), 0);
    }
    {
        const TErrosDoConversor conversor(leitura.erro);
        xmlParseDocument(ctxt);
    }
    RecusarSeTeveDoctype(ctxt);
    const bool terminou = leitura.fim > 0;
    if (!terminou) GuardarUltimoSeNenhum(leitura.erro, ctxt);
    LiberarContexto(ctxt);
    if (terminou) return static_cast<std::size_t>(leitura.fim);
    const std::size_t posicao =
        leitura.erroEm < 0 ? texto.size() : std::min(texto.size(), static_cast<std::size_t>(leitura.erroEm));
    // (the byte that stopped the converter lies within the blocks the parser took past where it
    // stood)
    const bool foraDaCodificacao =
        ForaDaCodificacao(texto.substr(0, std::min(texto.size(), posicao + 2 * kBlocoDeLeitura)), codificacao);
    if (foraDaCodificacao) leitura.erro = {-1, kBytesForaDaCodificacao};
    erro = MotivoDoParser(leitura.erro);
    if (antes) {
        antes->posicao = posicao;
        // "Start tag expected": raised only outside the root element, before it begins
        antes->semDocumento = leitura.erro.codigo == XML_ERR_DOCUMENT_EMPTY;
        // a text whose bytes are wrong does not just stop
        if (antes->abriu && !antes->fechou && !foraDaCodificacao)
            antes->interrompido = Interrompido(texto, codificacao);
    }
    return 0;
}

}  // namespace nfe::xml

#pragma once
// Every parse of text from outside: per-call options, no network, no DTD loading, no entity
// substitution. libxml2's process-wide parse defaults (xmlSubstituteEntitiesDefault and its
// kind) are never changed here: each parse sets its own options on its own parser. Beyond a
// parser, libxml2 holds two things of this layer: the program's Windows-1252 handler
// (codificacao.h, ManipuladorDaCodificacao) is registered once, for the life of the process, in
// libxml2's process-wide table of encoding handlers, under a name with blanks that no
// document's declaration can carry, so only a parse that asks for it by that name gets it; and
// while a parse runs, the calling thread's structured error handler (xmlSetStructuredErrorFunc)
// is this layer's, set back when the parse ends. A document type declaration stops every parse
// where it stands, before anything it declares is taken, and the text is refused: an NF-e, an
// event and the authority's answers never carry one. Each text is read in the encoding the one
// rule gives it (codificacao.h), and a parse that fails says why in Portuguese: in our own words
// where we have them, else in a sentence for libxml2's error with libxml2's words after it as
// detail (erros_do_parser.h).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/tamanho_xml.h"
#include "nfe/xml/xml_exception.h"

namespace nfe::xml {

// The parse options for every text from outside: no network, no entity substitution, no
// DTD loading or default attributes, no error printing.
int SafeParseOptions();

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;
// The root element of a parsed document; null for none.
xmlNode* Raiz(const XmlDocPtr& doc);

// The refusals of a parse this layer words itself.
inline constexpr const char* kDeclaracaoForaDoInicio =
    "O XML tem uma declaração <?xml ... ?> onde não começa um documento: ela só pode estar no início de cada "
    "documento.";
inline constexpr const char* kRecusaDoctype = "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.";

// Where the elements a caller asks about stand in the bytes a parse read, for a caller that
// cuts them out of the text it gave (a signed note keeps its bytes) without going through the
// text again for each: the parse notes them as it builds the tree.
class TLugaresDosElementos {
public:
    // Which elements, by local name and namespace (null for none).
    using Filtro = bool (*)(const xmlChar* nome, const xmlChar* uri);
    explicit TLugaresDosElementos(Filtro quais) : quais_(quais) {}

    struct Lugar {
        std::size_t fimDaAbertura = 0;  // where the parser stood when it had read the start tag's name and attributes
        std::size_t fim = 0;            // right after the end tag (or the "/>")
    };
    // Where the element stands in the bytes given to the parse; none when it was not asked
    // about, or the parse did not read those bytes as UTF-8 (its count of bytes is then not the
    // text's).
    std::optional<Lugar> De(const xmlNode* no) const;

private:
    friend struct TRegistroDosLugares;
    Filtro quais_;
    std::size_t base_ = 0;
    std::unordered_map<const xmlNode*, Lugar> lugares_;
};

// Parses bytes with SafeParseOptions; a text over kTamanhoMaximoXml (by `tamanhoDado`) is
// refused before the parser sees it (`error` is ErroDeTamanho). What stands before the document
// (marks, blanks, declarations: InicioDoDocumento) is passed over, and the document is read in
// the encoding CodificacaoDoDocumento gives it. On failure returns null and sets `error` to the
// reason of the parser's first fatal error, in our words where this layer has them (a malformed
// declaration, one where no document begins, an encoding refused or belied by the bytes), else
// in Portuguese for libxml2's code, libxml2's words as detail. With `recuperar`, a text that
// is not well formed still gives the tree libxml2 recovers from it (null only when there is
// none), and `error` says what was wrong: for questions asked of a fragment, never for a
// document that is kept or signed. A reference to
// an entity nothing declares, which a recovered tree may keep, is dropped. A text with a
// document type declaration raises EIbiraXmlException, recovered or not: no caller may read
// it, not even as a text that holds nothing. With `lugares`, the parse notes where the elements
// it asks about stand (replacing what it held).
XmlDocPtr ParseXmlSafely(std::string_view bytes, std::string& error, bool recuperar = false,
                         std::size_t tamanhoDado = kTamanhoProprio, TLugaresDosElementos* lugares = nullptr);
// The libxml2 code of the first fatal error of the last ParseXmlSafely on this thread (0 when
// it parsed cleanly; -1 for a reason of ours): the cause, where the later errors follow from it.
int PrimeiroErroDeParse();
// Where ParseXmlSafely hands `texto` to the parser when it reads it as UTF-8, as it stands;
// npos when it reads it in another encoding (its bytes and the parser's count apart) or not
// at all.
std::size_t InicioDaLeituraEmUtf8(std::string_view texto);

// A pass of the parser over `texto` (UTF-8, from where InicioDaLeituraEmUtf8 says) that builds
// nothing: only the handlers `preparar` sets on the blank handler structure are called, with
// the parser as their first argument and `dados` in its _private. The safe options; a document
// type declaration stops it and raises EIbiraXmlException.
void PassarSemArvore(std::string_view texto, void* dados, void (*preparar)(xmlSAXHandler&));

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
// Where the first document of a text that holds one after another ends, in the text's bytes:
// the parser reads it from the start of the text, a block at a time, and stops right after
// the end tag of its root element. 0, with the reason in `erro` (and, when asked, `antes`
// filled), when the text does not begin with a well-formed document. A document type
// declaration raises EIbiraXmlException. The text holds no declaration (what stands before the
// document is passed over first, InicioDoDocumento): its bytes are in `codificacao`, a name
// DecodificarDocumento takes (empty: UTF-8). The parser numbers the text's lines from `linha`
// (a text cut out of a longer one says its lines as the longer one has them).
std::size_t FimDoPrimeiroDocumento(std::string_view texto, std::string& erro, TAntesDoErro* antes = nullptr,
                                   std::string_view codificacao = {}, int linha = 1);

}  // namespace nfe::xml

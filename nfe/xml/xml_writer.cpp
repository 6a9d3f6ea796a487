/*
 * Converts between typed field values and XML element text for NF-e documents. On the writing
 * side, AddNode formats a value with FormatarCampo and records each problem as an alert string in
 * alertas_ through wAlerta. It then builds an unattached element through CreateElement, which puts
 * prefixoPadrao_ in front of the name when one is set. Free text goes through AjustarTextoXml and
 * all other text through CaracteresXmlValidos. The CNPJ/CPF helpers pick or pad the element and
 * add check-digit alerts, and GerarSignature and TSignature::GerarXML build the same XML-DSig
 * element structure, one as a node tree and one as flat text. On the reading side,
 * ObterConteudoTag trims an element's text, lets OnObterConteudoTag answer first, and otherwise
 * converts by field type in ConteudoDoTexto.
 */
#include "nfe/xml/xml_writer.h"

#include <cmath>

#include "nfe/model/documentos.h"
#include "nfe/xml/campo.h"
#include "nfe/xml/value_text.h"
#include "nfe/xml/xmldsig.h"
#include "platform/text.h"

// Shared by every caller of ObterConteudoTag in the process, so a hook that sets tratado replaces
// the built-in conversion for all of them at once.
TObterConteudoTagHook OnObterConteudoTag;

namespace {

// Windows-1252 bytes 192..255 without their accents.
constexpr char kSemAcento[] =
    "AAAAAAACEEEEIIII"   // 192-207
    "DNOOOOOx0UUUUYbB"   // 208-223
    "aaaaaaaceeeeiiii"   // 224-239
    "onooooo/0uuuuyby";  // 240-255

// Keeps only the ASCII letters and digits of the trimmed text, so separators in a formatted number
// fall away: "12.345/6-7" gives "1234567". Non-ASCII bytes are dropped too.
std::string AlnumDe(std::string_view s) {
    std::string out;
    for (char c : plat::Trim(s))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
    return out;
}

}  // namespace

namespace nfe::xml {

std::string CaracteresXmlValidos(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    // Works byte by byte on UTF-8. Multi-byte sequences other than the two checked below pass
    // through untouched, so the output keeps the input's length except where three bytes collapse
    // into one blank.
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 32 && c != '\t' && c != '\n' && c != '\r') {
            s += ' ';
        } else if (c == 0xEF && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(texto[i + 2]) & 0xFE) == 0xBE) {
            s += ' ';  // U+FFFE, U+FFFF
            // Skips the two continuation bytes already matched; the i + 2 < size test above keeps
            // those reads inside the text.
            i += 2;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

std::string RetirarAcentosTexto(std::string_view texto) {
    // Converted to the ANSI code page first, so each accented letter becomes a single byte that
    // the table can map.
    std::string s = plat::Utf8ToAnsi(texto);
    for (char& ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes 192..255 index the 64-entry table directly: byte 200, for example, reads entry 8.
        if (b >= 192) ch = kSemAcento[b - 192];
        const auto c = static_cast<unsigned char>(ch);
        // Tests the byte after mapping. Bytes 128..191 and every control except LF and CR, TAB
        // included, become blanks, which is why TAB survives only when accents are kept.
        if ((c < 32 || c > 126) && c != 10 && c != 13) ch = ' ';
    }
    return s;
}

std::string AjustarEspacosQuebras(std::string_view texto, bool retirarEspacos, std::string_view quebraLinha) {
    // XML-invalid characters become blanks first, so a replaced control character joins the
    // blank-collapsing step below.
    std::string s = CaracteresXmlValidos(texto);
    if (retirarEspacos) {
        std::string out;
        out.reserve(s.size());
        for (char c : s)
            if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
        s = std::move(out);
    }
    // Line breaks are rewritten only when the text holds something other than them.
    if (s.find_first_of("\r\n") != std::string::npos && !plat::Trim(s).empty()) {
        // CR LF is replaced before a lone CR, so a CR LF pair becomes one break, not two: "a\r\nb"
        // with ";" gives "a;b".
        s = plat::ReplaceAll(s, "\r\n", "\n");
        s = plat::ReplaceAll(s, "\r", "\n");
        if (quebraLinha != "\n") s = plat::ReplaceAll(s, "\n", quebraLinha);
    }
    // Trimmed last, after blanks have collapsed and breaks have been replaced.
    return plat::Trim(s);
}

}  // namespace nfe::xml

namespace {

// Printable ASCII, no blank at either end nor two together: what the clean-up leaves as it is
// (most fields: numbers, codes, keys).
bool JaAjustado(std::string_view texto) {
    if (texto.empty() || texto.front() == ' ' || texto.back() == ' ') return false;
    char antes = 0;
    for (const char c : texto) {
        // Bytes above 127 fail one of the two range tests whether char is signed or unsigned.
        if (c < ' ' || c > '~' || (c == ' ' && antes == ' ')) return false;
        antes = c;
    }
    return true;
}

}  // namespace

std::string AjustarTextoXml(std::string_view texto, bool retirarAcentos, bool retirarEspacos,
                            std::string_view quebraLinha) {
    // The fast path skips the ANSI conversion and both clean-up passes for most fields.
    if (JaAjustado(texto)) return std::string(texto);
    // Accents are removed before the XML-character and blank passes, so those passes see the
    // single-byte text.
    return nfe::xml::AjustarEspacosQuebras(retirarAcentos ? nfe::xml::RetirarAcentosTexto(texto) : std::string(texto),
                                           retirarEspacos, quebraLinha);
}

// ---------------------------------------------------------------------------------------
void TSignature::Clear() { *this = TSignature(); }

void TSignature::Assign(const TSignature& source) { *this = source; }

// IdSignature and IdSignatureValue are pasted raw into the start tags and must carry their own
// leading blank and quotes. URI, the two values and the certificate are concatenated as they are.
std::string TSignature::GerarXML() const {
    using namespace nfe::dsig;
    std::string x = "<Signature xmlns=\"" + std::string(kNamespace) + "\"" + IdSignature + ">";
    x += "<SignedInfo>";
    x += "<CanonicalizationMethod Algorithm=\"" + std::string(kC14N) + "\" />";
    // The algorithms are fixed: RSA-SHA1 for signing, the enveloped transform then inclusive C14N,
    // and a SHA-1 digest. Only URI, the values and the certificate vary.
    x += "<SignatureMethod Algorithm=\"" + std::string(kRsaSha1) + "\" />";
    x += "<Reference URI=\"" + URI + "\">";
    x += "<Transforms>";
    x += "<Transform Algorithm=\"" + std::string(kEnveloped) + "\" />";
    x += "<Transform Algorithm=\"" + std::string(kC14N) + "\" />";
    x += "</Transforms>";
    x += "<DigestMethod Algorithm=\"" + std::string(kSha1) + "\"/>";
    x += "<DigestValue>" + DigestValue + "</DigestValue>";
    x += "</Reference></SignedInfo>";
    x += "<SignatureValue" + IdSignatureValue + ">" + SignatureValue + "</SignatureValue>";
    x += "<KeyInfo><X509Data><X509Certificate>" + X509Certificate + "</X509Certificate></X509Data></KeyInfo>";
    x += "</Signature>";
    return x;
}

// ---------------------------------------------------------------------------------------
TIbiraXmlWriter::TIbiraXmlWriter(std::unique_ptr<TIbiraXmlWriterOptions> opcoes)
    : opcoes_(opcoes ? std::move(opcoes) : std::make_unique<TIbiraXmlWriterOptions>()),
      document_(std::make_unique<TIbiraXmlDocument>()) {
    // Set once here, so every element this writer creates is saved without an XML declaration and
    // under soNoEmptyTags.
    document_->SaveOptions(soNoDeclaration | soNoEmptyTags);
}

TIbiraXmlWriter::~TIbiraXmlWriter() = default;

std::unique_ptr<TIbiraXmlNode> TIbiraXmlWriter::CreateElement(std::string_view name, std::string_view ns,
                                                              std::string_view prefix) {
    // The prefix goes into the element name itself: prefixoPadrao_ "nfe" and name "ide" give
    // "nfe:ide". The ns and prefix arguments are passed on unchanged.
    if (!prefixoPadrao_.empty()) return document_->CreateElement(prefixoPadrao_ + ":" + std::string(name), ns, prefix);
    return document_->CreateElement(name, ns, prefix);
}

void TIbiraXmlWriter::wAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                              std::string_view mensagem) {
    // Blank messages are dropped, so callers can pass MensagemCampo's result without testing it
    // first. Alerts accumulate in alertas_ across calls.
    if (plat::Trim(mensagem).empty()) return;
    alertas_.push_back(nfe::xml::FormatarAlerta(opcoes_->FormatoAlerta(), id, tag, descricao, mensagem));
}

std::unique_ptr<TIbiraXmlNode> TIbiraXmlWriter::AddNode(TIbiraTipoCampo tipo, std::string_view idIn,
                                                        std::string_view tagIn, int min, int max, int ocorrencias,
                                                        const TIbiraVariant& valor, std::string_view descricao,
                                                        bool parseTextoXml, std::string_view atributoIn) {
    // A negative occurrence count yields neither an element nor an alert.
    if (ocorrencias < 0) return nullptr;
    const std::string_view id = plat::TrimView(idIn), tag = plat::TrimView(tagIn),
                           atributo = plat::TrimView(atributoIn);
    // The text, its emptiness and the non-numeric flag all come from FormatarCampo, using the
    // options' decimal character and decimal suppression.
    const auto campo = nfe::xml::FormatarCampo(tipo, min, max, ocorrencias, valor, opcoes_->DecimalChar(),
                                               opcoes_->SuprimirDecimais());
    if (campo.naoNumerico) wAlerta(id, tag, descricao, "Conteúdo inválido");
    wAlerta(id, tag, descricao, nfe::xml::MensagemCampo(campo, ocorrencias, valor));
    // In validate-only mode the alerts above are still recorded; only the element is skipped.
    if (opcoes_->SomenteValidar()) return nullptr;
    // An empty value gives an empty element only when ocorrencias is 1; for 0 or other counts it
    // gives nothing.
    if (campo.vazio) return ocorrencias == 1 ? CreateElement(tag) : nullptr;

    auto node = CreateElement(tag);
    // parseTextoXml picks the full free-text clean-up; otherwise only the characters XML cannot
    // carry are replaced.
    node->Content(parseTextoXml ? AjustarTextoXml(campo.texto, opcoes_->RetirarAcentos(), opcoes_->RetirarEspacos(),
                                                  opcoes_->QuebraLinha())
                                : nfe::xml::CaracteresXmlValidos(campo.texto));
    if (!atributo.empty()) {
        // The attribute is given as one "name=value" string: ` versao = "4.00" ` gives the name
        // "versao" and the content "4.00". Without '=' the content is empty.
        const auto eq = atributo.find('=');
        std::string nome = plat::Trim(atributo.substr(0, eq));
        std::string conteudo = eq == std::string::npos ? std::string() : plat::Trim(atributo.substr(eq + 1));
        // Quotes are stripped only when they stand at both ends.
        if (conteudo.size() >= 2 && conteudo.front() == '"' && conteudo.back() == '"')
            conteudo = conteudo.substr(1, conteudo.size() - 2);
        // A blank name sets no attribute.
        if (!nome.empty()) node->SetAttribute(nome, nfe::xml::CaracteresXmlValidos(conteudo));
    }
    return node;
}

std::unique_ptr<TIbiraXmlNode> TIbiraXmlWriter::AddNodeCNPJCPF(std::string_view idCNPJ, std::string_view idCPF,
                                                               std::string_view cnpjCpf, bool preencheZeros,
                                                               int ocorrencias, std::string_view documento) {
    std::string v = AlnumDe(cnpjCpf);
    std::size_t n = v.size();
    std::unique_ptr<TIbiraXmlNode> node;
    // dado means the caller forced the element type through `documento`.
    const bool dado = documento == "CNPJ" || documento == "CPF";
    // Without `documento`, the digit count decides: 0 or more than 11 gives CNPJ, 1..11 gives CPF.
    // "123.456.789-01" has 11 digits and becomes a CPF.
    if (dado ? documento == "CNPJ" : n == 0 || n > 11) {
        // Without `documento`, any length other than 14 is refitted to 14 characters, and an empty
        // value is padded unless ocorrencias is 0. With `documento` only shorter values are
        // padded. n is then set to 14, so the length alert below stays silent.
        if (preencheZeros && (ocorrencias != 0 || n > 0) && (dado ? n < 14 : n != 14)) {
            v = plat::ZeroFill(v, 14).substr(0, 14);
            n = 14;
        }
        node = AddNode(TIbiraTipoCampo::tcStr, idCNPJ, "CNPJ", 0, 14, ocorrencias, v);
        // n > 0 skips the check-digit alert for an absent value.
        if (n > 0 && !nfe::doc::CnpjValido(v)) wAlerta(idCNPJ, "CNPJ", "CNPJ", "Conteúdo inválido");
    } else {
        if (preencheZeros && (dado ? n < 11 : n != 11)) {
            v = plat::ZeroFill(v, 11);
            n = 11;
        }
        node = AddNode(TIbiraTipoCampo::tcStr, idCPF, "CPF", 0, 11, ocorrencias, v);
        if (!nfe::doc::CpfValido(v)) wAlerta(idCPF, "CPF", "CPF", "Conteúdo inválido");
    }
    // n reflects any padding done above, so this alert fires only for lengths left as they were: a
    // 12-digit value with documento "CPF" and preencheZeros, for example.
    if (n != 0 && n != 11 && n != 14)
        wAlerta(std::string(idCNPJ) + "-" + std::string(idCPF), "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    return node;
}

std::unique_ptr<TIbiraXmlNode> TIbiraXmlWriter::AddNodeCNPJ(std::string_view id, std::string_view cnpj,
                                                            bool obrigatorio, int cPais) {
    // For any country other than 1058, an empty value with ocorrencias 1 is written and no check
    // runs.
    if (cPais != 1058) return AddNode(TIbiraTipoCampo::tcStr, id, "CNPJ", 0, 0, 1, "");
    // Letters are kept and upper-cased along with the digits; the length must be exactly 14.
    const std::string v = plat::UpperAscii(AlnumDe(cnpj));
    auto node = AddNode(TIbiraTipoCampo::tcStr, id, "CNPJ", 14, 14, obrigatorio ? 1 : 0, v, "CNPJ(MF)");
    if (!nfe::doc::CnpjValido(v)) wAlerta(id, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    return node;
}

std::unique_ptr<TIbiraXmlNode> TIbiraXmlWriter::GerarSignature(const TSignature& s) {
    using namespace nfe::dsig;
    // Created through document_ directly, so prefixoPadrao_ never applies. Unlike GerarXML, no Id
    // attributes are added.
    auto sig = document_->CreateElement("Signature");
    sig->SetNamespace(kNamespace);
    auto* signedInfo = sig->AddChild("SignedInfo");
    signedInfo->AddChild("CanonicalizationMethod")->SetAttribute("Algorithm", kC14N);
    signedInfo->AddChild("SignatureMethod")->SetAttribute("Algorithm", kRsaSha1);
    auto* ref = signedInfo->AddChild("Reference");
    ref->SetAttribute("URI", s.URI);
    auto* transforms = ref->AddChild("Transforms");
    transforms->AddChild("Transform")->SetAttribute("Algorithm", kEnveloped);
    transforms->AddChild("Transform")->SetAttribute("Algorithm", kC14N);
    ref->AddChild("DigestMethod")->SetAttribute("Algorithm", kSha1);
    ref->AddChild("DigestValue")->Content(s.DigestValue);
    sig->AddChild("SignatureValue")->Content(s.SignatureValue);
    sig->AddChild("KeyInfo")->AddChild("X509Data")->AddChild("X509Certificate")->Content(s.X509Certificate);
    return sig;
}

// ---------------------------------------------------------------------------------------
namespace {

// Reads exactly `largura` digits starting at `ini`. A short or non-digit slice gives 0, or throws
// when exigido is set. "08:30" at ini 3 gives 30; at ini 6 the slice is empty, which gives 0 for
// optional seconds.
int ParteNumero(std::string_view t, std::size_t ini, std::size_t largura, bool exigido) {
    const std::string_view p = ini < t.size() ? t.substr(ini, largura) : std::string_view();
    if (p.size() == largura && plat::IsAllDigits(p)) return plat::StrToIntDef(p, 0);
    if (exigido) throw plat::EConvertError("'" + std::string(t) + "' não é uma hora válida");
    return 0;
}

double Decimal(const std::string& t, int casas, bool inteiroComCasas) {
    // The text is an integer scaled by 10^casas: "12345" with 2 places becomes "123.45". ZeroFill
    // first ensures at least `casas` digits, so the insert position is never negative.
    if (inteiroComCasas) {
        std::string d = plat::ZeroFill(t, static_cast<std::size_t>(casas));
        d.insert(d.size() - static_cast<std::size_t>(casas), ".");
        double v = 0;
        return plat::TryStrToFloat(d, v) ? v : 0;
    }
    if (t.empty()) return 0;
    std::string s = t;
    // The last '.' or ',' is the decimal separator and earlier ones are dropped as grouping:
    // "1.234,56" and "1,234.56" both give "1234.56".
    const auto ultimo = s.find_last_of(".,");
    if (ultimo != std::string::npos) {
        std::string limpo;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '.' || s[i] == ',') {
                if (i == ultimo) limpo += '.';
            } else {
                limpo += s[i];
            }
        }
        s = limpo;
    }
    double v = 0;
    // Text that does not parse, or that parses to an infinite or NaN value, gives 0.
    return plat::TryStrToFloat(s, v) && std::isfinite(v) ? v : 0;
}

}  // namespace

TIbiraVariant ObterConteudoTag(const TIbiraXmlNode* node, TIbiraTipoCampo tipo) {
    const std::string t = node ? plat::Trim(node->Content()) : std::string();
    // Read before the hook runs, so the hook and the default conversion see the same flag.
    const bool inteiroComCasas = node && node->FloatIsIntString();
    if (OnObterConteudoTag) {
        bool tratado = false;
        TIbiraVariant resultado;
        OnObterConteudoTag(node, tipo, t, tratado, resultado);
        if (tratado) return resultado;
    }
    return ConteudoDoTexto(t, tipo, inteiroComCasas);
}

TIbiraVariant ConteudoDoTexto(const std::string& t, TIbiraTipoCampo tipo, bool inteiroComCasas) {
    using T = TIbiraTipoCampo;
    switch (tipo) {
        case T::tcStr:
        case T::tcEsp:
        case T::tcStrOrig:
        case T::tcNumStr:
            // String types return the text as given; ObterConteudoTag has already trimmed it.
            return t;
        case T::tcInt:
            return TIbiraVariant(nfe::xml::TextToInt(t));
        case T::tcInt64:
            return TIbiraVariant(nfe::xml::TextToInt64(t));
        case T::tcDe1: case T::tcDe2: case T::tcDe3: case T::tcDe4: case T::tcDe5:
        case T::tcDe6: case T::tcDe7: case T::tcDe8: case T::tcDe10:
            return Decimal(t, nfe::xml::CasasDecimais(tipo), inteiroComCasas);
        case T::tcHor:
        // tcHor reads "hh:mm:ss" at offsets 0, 3 and 6; tcHorCFe reads "hhmmss" at 0, 2 and 4.
        // Missing seconds give 0, while bad hours or minutes throw.
        case T::tcHorCFe: {
            if (t.empty()) return 0.0;
            const bool cfe = tipo == T::tcHorCFe;
            const int h = ParteNumero(t, 0, 2, true);
            const int n = ParteNumero(t, cfe ? 2 : 3, 2, true);
            const int s = ParteNumero(t, cfe ? 4 : 6, 2, false);
            return plat::EncodeTime(h, n, s, 0);
        }
        case T::tcDatBol: {
            if (t.empty()) return 0.0;
            // Layout "ddmmyyyy": the year comes from offset 4, the month from 2, the day from 0.
            // All three are required.
            return plat::EncodeDate(ParteNumero(t, 4, 4, true), ParteNumero(t, 2, 2, true), ParteNumero(t, 0, 2, true));
        }
        case T::tcDat:
        case T::tcDatHor:
        case T::tcDatCFe:
        case T::tcDatHorCFe:
            return nfe::xml::TextToDateTime(t, nfe::xml::DateOrder::YMD);
        case T::tcDatVcto:
            return nfe::xml::TextToDateTime(t, nfe::xml::DateOrder::DMY);
        case T::tcDatUSA:
            return nfe::xml::TextToDateTime(t, nfe::xml::DateOrder::MDY);
        case T::tcBool:
        case T::tcBoolStr:
            // Only "true", in any letter case, is true; everything else, empty included, is false.
            return plat::SameText(t, "true");
    }
    // Reached only for a type the switch does not list; it gives an empty variant.
    return {};
}

std::string ObterConteudoAtributo(const TIbiraXmlAttribute* attribute) {
    // A null attribute gives an empty string.
    return attribute ? plat::Trim(attribute->Content()) : std::string();
}

std::string LerCNPJCPF(const TIbiraXmlNode* node) {
    if (!node) return {};
    // Looks the children up with Find by plain name, unlike LerSignature's FindAnyNs. A missing
    // child reaches ObterConteudoTag as null and reads as empty text.
    const std::string cnpj = ObterConteudoTag(node->Childrens().Find("CNPJ"), TIbiraTipoCampo::tcStr).AsString();
    if (!plat::Trim(cnpj).empty()) return cnpj;
    return ObterConteudoTag(node->Childrens().Find("CPF"), TIbiraTipoCampo::tcStr).AsString();
}

void LerSignature(const TIbiraXmlNode* node, TSignature& signature) {
    // A null node leaves the signature unchanged; otherwise the four fields below are overwritten,
    // and IdSignature and IdSignatureValue are never touched.
    if (!node) return;
    // Passes null through, so a missing level (no SignedInfo, say) leaves the later lookups null
    // and their fields empty instead of failing.
    auto filho = [](const TIbiraXmlNode* n, std::string_view nome) -> const TIbiraXmlNode* {
        return n ? n->Childrens().FindAnyNs(nome) : nullptr;
    };
    auto texto = [](const TIbiraXmlNode* n) { return ObterConteudoTag(n, TIbiraTipoCampo::tcStr).AsString(); };
    const TIbiraXmlNode* signedInfo = filho(node, "SignedInfo");
    const TIbiraXmlNode* reference = filho(signedInfo, "Reference");
    const TIbiraXmlAttribute* uri = reference ? reference->Attributes()["URI"] : nullptr;
    signature.URI = uri ? plat::Trim(uri->Content()) : std::string();
    signature.DigestValue = texto(filho(reference, "DigestValue"));
    signature.SignatureValue = texto(filho(node, "SignatureValue"));
    signature.X509Certificate = texto(filho(filho(filho(node, "KeyInfo"), "X509Data"), "X509Certificate"));
}

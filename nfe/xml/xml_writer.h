#pragma once
// Both directions between typed values and element text: the base of the NF-e writer
// (typed fields with the layout's size and occurrence checks, alerts instead of failures,
// free-text clean-up), the CNPJ/CPF writers, the XML-DSig "Signature" element and its
// summary TSignature; and the value parser ObterConteudoTag that every reader uses.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/codes/codes.h"
#include "nfe/xml/variant.h"
#include "nfe/xml/xml_document.h"

class TIbiraXmlWriterOptions {
public:
    virtual ~TIbiraXmlWriterOptions() = default;

    char DecimalChar() const { return decimalChar_; }
    TIbiraXmlWriterOptions& DecimalChar(char v) { decimalChar_ = v; return *this; }
    // Check and record alerts, but create no element.
    bool SomenteValidar() const { return somenteValidar_; }
    TIbiraXmlWriterOptions& SomenteValidar(bool v) { somenteValidar_ = v; return *this; }
    bool RetirarEspacos() const { return retirarEspacos_; }
    TIbiraXmlWriterOptions& RetirarEspacos(bool v) { retirarEspacos_ = v; return *this; }
    bool RetirarAcentos() const { return retirarAcentos_; }
    TIbiraXmlWriterOptions& RetirarAcentos(bool v) { retirarAcentos_ = v; return *this; }
    bool IdentarXML() const { return identarXML_; }
    TIbiraXmlWriterOptions& IdentarXML(bool v) { identarXML_ = v; return *this; }
    // Whole numbers of decimal fields written without decimals.
    bool SuprimirDecimais() const { return suprimirDecimais_; }
    TIbiraXmlWriterOptions& SuprimirDecimais(bool v) { suprimirDecimais_ = v; return *this; }
    const std::string& FormatoAlerta() const { return formatoAlerta_; }
    TIbiraXmlWriterOptions& FormatoAlerta(std::string v) { formatoAlerta_ = std::move(v); return *this; }
    // What a line break in cleaned-up text becomes.
    const std::string& QuebraLinha() const { return quebraLinha_; }
    TIbiraXmlWriterOptions& QuebraLinha(std::string v) { quebraLinha_ = std::move(v); return *this; }

private:
    char decimalChar_ = '.';
    bool somenteValidar_ = false;
    bool retirarEspacos_ = true;
    bool retirarAcentos_ = true;
    bool identarXML_ = false;
    bool suprimirDecimais_ = false;
    std::string formatoAlerta_ = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    std::string quebraLinha_ = ";";
};

// Summary of an XML-DSig signature. IdSignature and IdSignatureValue hold attribute text
// inserted unchanged after the element name (leading blank, name, "=", quoted value).
class TSignature {
public:
    std::string URI, DigestValue, SignatureValue, X509Certificate, IdSignature, IdSignatureValue;

    void Clear();
    void Assign(const TSignature& source);
    // The signature as one line of text, without whitespace between elements.
    std::string GerarXML() const;
};

class TIbiraXmlWriter {
public:
    // The concrete writer hands in its own options object.
    explicit TIbiraXmlWriter(std::unique_ptr<TIbiraXmlWriterOptions> opcoes);
    virtual ~TIbiraXmlWriter();
    TIbiraXmlWriter(const TIbiraXmlWriter&) = delete;
    TIbiraXmlWriter& operator=(const TIbiraXmlWriter&) = delete;

    std::vector<std::string>& ListaDeAlertas() { return alertas_; }
    const std::vector<std::string>& ListaDeAlertas() const { return alertas_; }
    TIbiraXmlDocument& Document() { return *document_; }
    TIbiraXmlWriterOptions& Opcoes() { return *opcoes_; }
    const std::string& PrefixoPadrao() const { return prefixoPadrao_; }
    TIbiraXmlWriter& PrefixoPadrao(std::string v) { prefixoPadrao_ = std::move(v); return *this; }

    // An element named PrefixoPadrao + ":" + name (or name alone).
    virtual std::unique_ptr<TIbiraXmlNode> CreateElement(std::string_view name, std::string_view ns = {},
                                                         std::string_view prefix = {});
    // One typed field as a new, unattached element (or none). Never raises for a bad value:
    // every problem becomes an alert.
    virtual std::unique_ptr<TIbiraXmlNode> AddNode(TIbiraTipoCampo tipo, std::string_view id, std::string_view tag,
                                                   int min, int max, int ocorrencias, const TIbiraVariant& valor,
                                                   std::string_view descricao = {}, bool parseTextoXml = true,
                                                   std::string_view atributo = {});
    virtual bool GerarXml() = 0;
    virtual std::string ObterNomeArquivo() const { return {}; }

    void wAlerta(std::string_view id, std::string_view tag, std::string_view descricao, std::string_view mensagem);
    // A CNPJ or a CPF element as the digits call for (more than 11 or none: CNPJ), or, with
    // `documento` ("CNPJ" or "CPF"), that element whatever the digits: zero-filled to its
    // length when shorter and `preencheZeros`, never cut, a wrong length in the alerts.
    std::unique_ptr<TIbiraXmlNode> AddNodeCNPJCPF(std::string_view idCNPJ, std::string_view idCPF,
                                                  std::string_view cnpjCpf, bool preencheZeros = true,
                                                  int ocorrencias = 1, std::string_view documento = {});
    std::unique_ptr<TIbiraXmlNode> AddNodeCNPJ(std::string_view id, std::string_view cnpj, bool obrigatorio,
                                               int cPais = 1058);
    std::unique_ptr<TIbiraXmlNode> GerarSignature(const TSignature& signature);

protected:
    std::vector<std::string> alertas_;
    std::unique_ptr<TIbiraXmlWriterOptions> opcoes_;
    std::unique_ptr<TIbiraXmlDocument> document_;
    std::string prefixoPadrao_;
};

// The clean-up of free text: accents replaced and other non-ASCII characters made blanks,
// runs of blanks collapsed, line breaks turned into `quebraLinha`, trimmed. Characters that
// XML 1.0 cannot carry always become blanks; TAB stays unless accents are removed.
std::string AjustarTextoXml(std::string_view texto, bool retirarAcentos = true, bool retirarEspacos = true,
                            std::string_view quebraLinha = ";");

namespace nfe::xml {
// The two halves of AjustarTextoXml: accents replaced and every other character outside
// printable ASCII but LF and CR made a blank; then the characters XML cannot carry made
// blanks, blanks collapsed, line breaks replaced and the text trimmed.
std::string RetirarAcentosTexto(std::string_view texto);
std::string AjustarEspacosQuebras(std::string_view texto, bool retirarEspacos, std::string_view quebraLinha);
// Every character XML 1.0 cannot carry (controls other than TAB, LF and CR; U+FFFE and
// U+FFFF) as a blank: what the writer puts into an element or attribute, so that its
// output always parses.
std::string CaracteresXmlValidos(std::string_view texto);
}  // namespace nfe::xml

// A hook that may answer ObterConteudoTag first; empty unless a caller sets it.
using TObterConteudoTagHook = std::function<void(const TIbiraXmlNode* node, TIbiraTipoCampo tipo,
                                                 const std::string& texto, bool& tratado, TIbiraVariant& resultado)>;
extern TObterConteudoTagHook OnObterConteudoTag;

// The typed value of an element's trimmed text (node may be null). Raises only
// plat::EConvertError, for a date, or the hours and minutes of a time, that do not read.
TIbiraVariant ObterConteudoTag(const TIbiraXmlNode* node, TIbiraTipoCampo tipo);
// What ObterConteudoTag gives for an element whose trimmed text is `texto` (and whose
// FloatIsIntString is `inteiroComCasas`) when no hook answers first: one text read serves
// every conversion of it.
TIbiraVariant ConteudoDoTexto(const std::string& texto, TIbiraTipoCampo tipo, bool inteiroComCasas = false);
std::string ObterConteudoAtributo(const TIbiraXmlAttribute* attribute);
// The "CNPJ" child's text when not blank, else the "CPF" child's.
std::string LerCNPJCPF(const TIbiraXmlNode* node);
void LerSignature(const TIbiraXmlNode* node, TSignature& signature);

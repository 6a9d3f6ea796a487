#pragma once
// Field checks and document utilities of the fiscal documents: checks that the writers
// turn into alerts, small adjusters, the municipality table, the XML-DSig helpers of the
// signer, and the extraction of a group with its namespace.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class TSSLDgst;  // the signer's digest choice (sha1, sha256, ...)

// ---- Checks ---------------------------------------------------------------------------
// CNPJ and CPF by their check digits; punctuation is ignored, an empty text rejected.
bool ValidarCNPJ(std::string_view cnpj);
bool ValidarCPF(std::string_view cpf);
// More than 11 letters and digits: a CNPJ; otherwise a CPF.
bool ValidarCNPJouCPF(std::string_view documento);
// The state registration for a state. "ISENTO" passes; otherwise only the shape is
// checked (2 to 14 digits after punctuation, a known state): the per-state check-digit
// rules are not part of this program, which never asks for the check.
bool ValidarIE(std::string_view ie, std::string_view uf);
bool ValidarGTIN(std::string_view gtin);
bool ValidarPrefixoGTIN(std::string_view gtin);
// One of the 27 state abbreviations or "EX" (letter case counts).
bool ValidarUF(std::string_view uf);
// 1: a listed country code; 0: not listed, check digit right; -1: check digit wrong.
int ValidarCodigoPais(int codigo);
bool ValidarMunicipio(int codigo);
bool ValidarSUFRAMA(std::string_view suframa);
// Two letters and four digits.
bool ValidarNVE(std::string_view nve);
bool ValidarRECOPI(std::string_view recopi);
bool ValidarNumeroDrawback(std::string_view numero);
bool ValidarNumeroRE(std::string_view numero);
// An item of the national service list written without its dot (1401 for 14.01).
bool ValidarListaServicos(int item);
// Before layout 4.00 the referenced note's model is 1; from 4.00 on 1 or 2.
bool ValidarModeloNFRef(int modelo, double versao);

// ---- Adjusters ------------------------------------------------------------------------
// The trimmed number; with the flag, one digit gets "00" and two digits "0" in front.
std::string AjustarNumeroEndereco(bool ajustar, std::string_view numero);
// Base64 of the SHA-1 of CSRT + access key (Windows-1252 bytes).
std::string CalcularHashCSRT(std::string_view csrt, std::string_view chave);

// ---- Municipality table ---------------------------------------------------------------
// The municipalities of the statistics institute, read from the cache file of a folder
// (lines "code;UF;name", UTF-8). The search raises EIbiraException when the file cannot be
// read.
class TIbiraMunicipios {
public:
    const std::string& PathArquivo() const { return pasta_; }
    TIbiraMunicipios& PathArquivo(std::string pasta);
    const std::string& NomeArquivo() const { return nome_; }
    TIbiraMunicipios& NomeArquivo(std::string nome);
    std::string CaminhoCompleto() const;

    // True with the state and name of the code.
    bool BuscarPorCodigo(int codigo, std::string& uf, std::string& nome);
    // The code of the first municipality of the state whose name matches (letter case,
    // accents and surrounding blanks ignored; a name that begins with the text also
    // matches when no name is equal); 0 when none does.
    int BuscarPorNome(std::string_view nome, std::string_view uf);

private:
    struct Municipio {
        int codigo;
        std::string uf, nome, chave;
    };
    void Carregar();
    std::mutex mutex_;
    std::string pasta_, nome_ = "IbiraIBGE.txt", carregado_;
    std::vector<Municipio> lista_;
};

// The one shared table, its folder set to `pasta` (the program folder when empty).
TIbiraMunicipios& ObterIBGE(std::string_view pasta);
// The state and name of a code (both empty when not found); searches only codes of a
// known state. A failing search raises EIbiraDFeException when `levantarErro`.
void ObterMunicipioPorCodigo(int codigo, std::string_view pasta, bool levantarErro, std::string& uf,
                             std::string& nome);
int ObterCodigoMunicipio(std::string_view nome, std::string_view uf, std::string_view pasta);

// ---- XML and signing ------------------------------------------------------------------
// The text holds an XML-DSig Signature element (found on its parsed tree by namespace and
// local name, whatever its prefix). A text that is not well formed is asked what libxml2
// recovers of it.
bool XmlEstaAssinado(std::string_view xml);
// The value of the identifier attribute (Id when empty) of the first element of that local
// name (of the first element holding the attribute when no element is named), read on the
// parsed text; empty when absent. A value the text does not open or does not close with a
// quote raises EIbiraDFeException; a fragment otherwise not well formed is read as libxml2
// recovers it.
std::string ExtrairURI(std::string_view xml, std::string_view elemento = {}, std::string_view idAttr = {});
// The empty signature the signer fills, as one line of text.
std::string MontarTemplateAssinatura(std::string_view uri, bool comCertificado, std::string_view idSignature,
                                     bool canonicalizacaoExclusiva, std::string_view idSignatureValue,
                                     TSSLDgst digest);
// The first element of that local name in that namespace (or in none) as a text of its
// own: every namespace it had in scope declared on it, and, when it had none, the given
// one as its default; the declaration of the XML text in front. Empty when there is none.
std::string ExtrairGrupoComNamespace(std::string_view xml, std::string_view grupo, std::string_view ns);

// The clean-up of free text of the tag writer: accents replaced, the five XML special
// characters escaped, blanks collapsed, line breaks replaced, trimmed.
std::string FiltrarTextoXml(std::string_view texto, bool retirarAcentos = true, bool retirarEspacos = true,
                            std::string_view quebraLinha = "");

#pragma once
// The text-level tag writer (XML built as a plain string, tag by tag, with the field
// formats and alerts of the typed writer and an optional indentation) and the tag reader
// (groups and fields found by plain text search, without a parser). Neither checks
// well-formedness.
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/codes/codes.h"
#include "nfe/xml/variant.h"

class TGeradorOpcoes {
public:
    char DecimalChar() const { return decimalChar_; }
    TGeradorOpcoes& DecimalChar(char v) { decimalChar_ = v; return *this; }
    bool SomenteValidar() const { return somenteValidar_; }
    TGeradorOpcoes& SomenteValidar(bool v) { somenteValidar_ = v; return *this; }
    bool IdentarXML() const { return identarXML_; }
    TGeradorOpcoes& IdentarXML(bool v) { identarXML_ = v; return *this; }
    bool RetirarEspacos() const { return retirarEspacos_; }
    TGeradorOpcoes& RetirarEspacos(bool v) { retirarEspacos_ = v; return *this; }
    bool RetirarAcentos() const { return retirarAcentos_; }
    TGeradorOpcoes& RetirarAcentos(bool v) { retirarAcentos_ = v; return *this; }
    int NivelIdentacao() const { return nivelIdentacao_; }
    TGeradorOpcoes& NivelIdentacao(int v) { nivelIdentacao_ = v; return *this; }
    int TamanhoIdentacao() const { return tamanhoIdentacao_; }
    TGeradorOpcoes& TamanhoIdentacao(int v) { tamanhoIdentacao_ = v; return *this; }
    bool SuprimirDecimais() const { return suprimirDecimais_; }
    TGeradorOpcoes& SuprimirDecimais(bool v) { suprimirDecimais_ = v; return *this; }
    // Empty required elements as <x/> rather than <x></x>.
    bool TagVaziaNoFormatoResumido() const { return tagVaziaResumida_; }
    TGeradorOpcoes& TagVaziaNoFormatoResumido(bool v) { tagVaziaResumida_ = v; return *this; }
    const std::string& FormatoAlerta() const { return formatoAlerta_; }
    TGeradorOpcoes& FormatoAlerta(std::string v) { formatoAlerta_ = std::move(v); return *this; }
    const std::string& QuebraLinha() const { return quebraLinha_; }
    TGeradorOpcoes& QuebraLinha(std::string v) { quebraLinha_ = std::move(v); return *this; }

private:
    char decimalChar_ = '.';
    bool somenteValidar_ = false;
    bool identarXML_ = false;
    bool retirarEspacos_ = true;
    bool retirarAcentos_ = true;
    int nivelIdentacao_ = 0;
    int tamanhoIdentacao_ = 3;
    bool suprimirDecimais_ = false;
    bool tagVaziaResumida_ = true;
    std::string formatoAlerta_ = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    std::string quebraLinha_;
};

class TGerador {
public:
    std::string ArquivoFormatoXML;
    std::string ArquivoFormatoTXT;
    std::vector<std::string> LayoutArquivoTXT;  // flat-text layout lines; empty unless filled
    std::vector<std::string> ListaDeAlertas;
    std::string TagNivel;   // the open groups, each as <name>
    std::string IDNivel;    // upper-cased id of the last group opened
    std::string Prefixo;    // put in front of every tag name
    std::string IgnorarTagNivel;      // "|a|b|": tags kept out of TagNivel
    std::string IgnorarTagIdentacao;  // "|a|b|": tags written one level less indented

    TGeradorOpcoes& Opcoes() { return opcoes_; }

    // An opening tag, or a closing one when TAG begins with "/". TAG may carry attributes
    // or be a processing instruction without its angle brackets.
    void wGrupo(std::string_view tag, std::string_view id = {}, bool identar = true);
    void wCampo(TIbiraTipoCampo tipo, std::string_view id, std::string_view tag, int min, int max, int ocorrencias,
                const TIbiraVariant& valor, std::string_view descricao = {}, bool parseTextoXml = true,
                std::string_view atributo = {});
    void wCampoCNPJCPF(std::string_view id1, std::string_view id2, std::string_view cnpjCpf, bool obrigatorio = true,
                       bool preencheZeros = true);
    void wCampoCNPJ(std::string_view id, std::string_view cnpj, int cPais, bool obrigatorio);
    void wCampoCPF(std::string_view id, std::string_view cpf, int cPais, bool obrigatorio);
    void wAlerta(std::string_view id, std::string_view tag, std::string_view descricao, std::string_view alerta);
    void wTexto(std::string_view texto) { ArquivoFormatoXML += texto; }

    void gtNivel(std::string_view id);
    void gtCampo(std::string_view tag, std::string_view conteudo);
    void gtAjustarRegistros(std::string_view id);

    // Writes the flat text (formatoGravacao) or the XML text as a whole file.
    bool SalvarArquivo(const std::string& caminho, bool formatoGravacao = false) const;

private:
    void Escrever(const std::string& linha, int nivel);
    void wCampoDocumento(std::string_view id, std::string_view tag, std::string_view numero, int cPais,
                         bool obrigatorio);
    TGeradorOpcoes opcoes_;
    std::vector<std::string> linhasNivel_;
};

class TLeitor {
public:
    TLeitor();

    const std::string& Arquivo() const { return arquivo_; }
    void Arquivo(std::string texto);
    const std::string& Grupo() const { return grupo_; }
    void Grupo(std::string texto) { grupo_ = std::move(texto); }
    // Entry 0 is Arquivo; entry n the group cut out at level n (1 to 10).
    const std::vector<std::string>& Nivel() const { return nivel_; }
    bool FloatIsIntString = false;

    // The text of the file or stream in UTF-8 without its declaration, its document read as every
    // entry reads one and nothing of the rest lost (nfe::xml::TextoUtf8Inteiro: only an encoding
    // the program does not read is refused); a file as nfe::xml::BytesDoArquivoXml reads it.
    bool CarregarArquivo(const std::string& caminho);
    bool CarregarArquivo(std::istream& stream);

    // The item-th occurrence (from 1) of the group inside the text of level nivel - 1;
    // stored at level nivel and in Grupo. Empty when not found (a group without its
    // closing tag is not found).
    std::string rExtrai(int nivel, std::string_view tagInicio, std::string_view tagFim = {}, int item = 1);
    // One field of Grupo (tag found ignoring letter case), typed by tipo. Raises
    // EIbiraException for the types that have no reading, plat::EConvertError for a date
    // or time whose digits do not convert.
    TIbiraVariant rCampo(TIbiraTipoCampo tipo, std::string_view tag, std::string_view tagParada = {});
    std::string rCampoCNPJCPF(std::string_view tagParada = {});
    // An attribute of Grupo ("Reference URI=": a name ending in "=" is searched verbatim).
    std::string rAtributo(std::string_view atributo, std::string_view tag = {});
    static int PosLast(std::string_view subStr, std::string_view s);
    void GroupStore() { grupos_.push_back(grupo_); }
    void GroupRestore(bool removerUltimo = true);

private:
    std::string arquivo_, grupo_;
    std::vector<std::string> nivel_;
    std::vector<std::string> grupos_;
};

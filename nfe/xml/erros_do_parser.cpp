/*
 * Turns libxml2's parse error codes into Portuguese sentences for the operator and keeps libxml2's
 * own message after them as a one-line detail in parentheses. FraseDoErroDoParser maps a code to a
 * sentence, or to null when it has none. DetalheDoLibxml2 flattens the message's lines.
 * ErroDoParserEmPortugues joins the two and puts kXmlMalformado in place of a missing sentence.
 * The functions share no state and need no order of calls.
 */
#include "nfe/xml/erros_do_parser.h"

#include <algorithm>

#include <libxml/xmlerror.h>

#include "platform/text.h"

namespace nfe::xml {

// Each sentence is a string literal with static storage, so the pointer stays valid for as long as
// the caller keeps it. Codes that call for the same sentence fall through to one return, so one
// code family can share a single message.
const char* FraseDoErroDoParser(int codigo) {
    // Codigo is a plain int, so any value can arrive. Every value not listed here, XML_ERR_OK (0)
    // among them, reaches the default branch and yields null.
    switch (codigo) {
        // the document as a whole
        case XML_ERR_DOCUMENT_EMPTY:
            return "O texto está vazio ou não começa com um elemento XML (falta o \"<\" da primeira tag)";
        case XML_ERR_DOCUMENT_START:
            return "O texto não começa com um documento XML";
        case XML_ERR_DOCUMENT_END:
        // An end-of-document error and extra content after the root get the same sentence, because
        // both mean text follows the root element.
        case XML_ERR_EXTRA_CONTENT:
            return "Há conteúdo depois do fim do elemento raiz do documento";
        case XML_ERR_NOT_WELL_BALANCED:
            return "Os elementos não estão bem aninhados: uma tag fecha fora da ordem";
        // tags
        case XML_ERR_TAG_NAME_MISMATCH:
            return "Uma tag de fechamento não corresponde à tag aberta (elementos trocados ou não fechados)";
        case XML_ERR_TAG_NOT_FINISHED:
            return "O texto termina antes de fechar um elemento (falta a sua tag de fechamento)";
        case XML_ERR_LTSLASH_REQUIRED:
            return "Falta a tag de fechamento \"</...>\" de um elemento";
        case XML_ERR_GT_REQUIRED:
            return "Uma tag não termina com \">\"";
        case XML_ERR_LT_REQUIRED:
            return "Falta um \"<\" onde o XML o exige";
        case XML_ERR_NAME_REQUIRED:
            // Adjacent literals are joined at compile time into one sentence. The same holds for
            // each two-line return in this switch.
            return "Falta um nome válido de elemento, de atributo ou de entidade: um \"<\" ou um \"&\" soltos no "
                   "texto se escrevem &lt; e &amp;";
        case XML_ERR_NAME_TOO_LONG:
            return "Um nome de elemento ou de atributo é longo demais";
        case XML_ERR_SPACE_REQUIRED:
            return "Uma tag ou instrução está malformada: falta um espaço onde o XML o exige (entre dois atributos, "
                   "por exemplo)";
        // attributes
        case XML_ERR_ATTRIBUTE_NOT_STARTED:
            return "O valor de um atributo não está entre aspas";
        case XML_ERR_ATTRIBUTE_NOT_FINISHED:
            return "O valor de um atributo não termina (falta a aspa final)";
        case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
            return "Um atributo não tem valor (falta =\"...\")";
        case XML_ERR_ATTRIBUTE_REDEFINED:
        // The namespace-domain code for a repeated attribute is mapped together with the plain
        // one, so either report reads the same.
        case XML_NS_ERR_ATTRIBUTE_REDEFINED:
            return "Um elemento tem o mesmo atributo duas vezes";
        case XML_ERR_EQUAL_REQUIRED:
            return "Falta o \"=\" entre o nome e o valor de um atributo";
        case XML_ERR_LT_IN_ATTRIBUTE:
            return "O valor de um atributo contém \"<\", que ali se escreve &lt;";
        case XML_ERR_STRING_NOT_STARTED:
            return "Um valor não começa com aspas";
        case XML_ERR_STRING_NOT_CLOSED:
            return "Um valor entre aspas não termina (falta a aspa final)";
        // comments, processing instructions, CDATA
        case XML_ERR_COMMENT_NOT_FINISHED:
            return "Um comentário não termina (falta o \"-->\")";
        case XML_ERR_HYPHEN_IN_COMMENT:
            return "Um comentário contém \"--\", que o XML não permite dentro de um comentário";
        case XML_ERR_PI_NOT_STARTED:
            return "Uma instrução de processamento (<?...?>) não tem nome";
        case XML_ERR_PI_NOT_FINISHED:
            return "Uma instrução de processamento (<?...?>) não termina (falta o \"?>\")";
        case XML_ERR_RESERVED_XML_NAME:
            return "Uma instrução de processamento tem um nome reservado (começado por \"xml\")";
        case XML_ERR_CDATA_NOT_FINISHED:
            return "Uma seção CDATA não termina (falta o \"]]>\")";
        case XML_ERR_MISPLACED_CDATA_END:
            return "O texto contém \"]]>\" fora de uma seção CDATA (ali se escreve ]]&gt;)";
        // references and characters
        case XML_ERR_ENTITYREF_SEMICOL_MISSING:
            return "Uma referência de entidade não termina com \";\": um \"&\" no texto se escreve &amp;";
        case XML_ERR_ENTITYREF_NO_NAME:
            return "Um \"&\" não começa uma referência válida: um \"&\" no texto se escreve &amp;";
        case XML_ERR_UNDECLARED_ENTITY:
        // The warning code is mapped like the error code, so an undeclared entity gets this
        // sentence whether libxml2 reports it as an error or as a warning.
        case XML_WAR_UNDECLARED_ENTITY:
            return "O XML usa uma entidade que não foi declarada (só &lt;, &gt;, &amp;, &quot; e &apos; existem "
                   "sem declaração)";
        // These nine entity-misuse codes get one general sentence. The operator is not told which
        // of them occurred, but libxml2's detail that follows still is.
        case XML_ERR_UNPARSED_ENTITY:
        case XML_ERR_ENTITY_IS_EXTERNAL:
        case XML_ERR_ENTITY_IS_PARAMETER:
        case XML_ERR_ENTITY_LOOP:
        case XML_ERR_ENTITY_BOUNDARY:
        case XML_ERR_ENTITY_CHAR_ERROR:
        case XML_ERR_ENTITY_PE_INTERNAL:
        case XML_ERR_ENTITY_NOT_STARTED:
        case XML_ERR_ENTITY_NOT_FINISHED:
            return "O XML usa ou declara uma entidade de um modo que não é permitido";
        case XML_ERR_PEREF_NO_NAME:
        case XML_ERR_PEREF_SEMICOL_MISSING:
        case XML_ERR_PEREF_AT_EOF:
        case XML_ERR_PEREF_IN_PROLOG:
        case XML_ERR_PEREF_IN_EPILOG:
        case XML_ERR_PEREF_IN_INT_SUBSET:
            return "Uma referência de entidade de parâmetro (%...;) está malformada ou fora de lugar";
        case XML_ERR_CHARREF_AT_EOF:
        case XML_ERR_ENTITYREF_AT_EOF:
            return "O texto termina no meio de uma referência (&...;)";
        case XML_ERR_CHARREF_IN_PROLOG:
        case XML_ERR_ENTITYREF_IN_PROLOG:
            return "Há uma referência (&...;) antes do elemento raiz do documento";
        case XML_ERR_CHARREF_IN_EPILOG:
        case XML_ERR_ENTITYREF_IN_EPILOG:
            return "Há uma referência (&...;) depois do fim do elemento raiz do documento";
        case XML_ERR_CHARREF_IN_DTD:
        case XML_ERR_ENTITYREF_IN_DTD:
            return "Há uma referência (&...;) dentro de uma declaração DOCTYPE";
        case XML_ERR_INVALID_HEX_CHARREF:
            return "Uma referência de caractere hexadecimal (&#x...;) não tem um número hexadecimal válido";
        case XML_ERR_INVALID_DEC_CHARREF:
            return "Uma referência de caractere decimal (&#...;) não tem um número válido";
        case XML_ERR_INVALID_CHARREF:
            return "Uma referência de caractere (&#...;) é inválida";
        case XML_ERR_INVALID_CHAR:
            return "O XML contém um caractere que o XML não permite (um caractere de controle, uma referência "
                   "&#...; a um deles, ou um byte que não é da codificação do texto)";
        // the declaration and the encoding
        case XML_ERR_XMLDECL_NOT_STARTED:
        case XML_ERR_XMLDECL_NOT_FINISHED:
            return "A declaração <?xml ... ?> está malformada";
        case XML_ERR_VERSION_MISSING:
            return "A declaração <?xml ... ?> não traz a versão (version=\"1.0\")";
        case XML_ERR_UNKNOWN_VERSION:
        case XML_ERR_VERSION_MISMATCH:
            return "A versão da declaração <?xml ... ?> não é 1.0";
        case XML_ERR_STANDALONE_VALUE:
            return "O valor de standalone da declaração <?xml ... ?> deve ser \"yes\" ou \"no\"";
        case XML_ERR_ENCODING_NAME:
        case XML_ERR_MISSING_ENCODING:
            return "O nome da codificação da declaração <?xml ... ?> falta ou é inválido";
        case XML_ERR_UNKNOWN_ENCODING:
        case XML_ERR_UNSUPPORTED_ENCODING:
        // The i18n-domain codes for a missing encoding name or handler share the sentence of an
        // unknown or unsupported encoding.
        case XML_I18N_NO_NAME:
        case XML_I18N_NO_HANDLER:
            return "O XML está numa codificação que o programa não lê";
        case XML_ERR_INVALID_ENCODING:
        case XML_I18N_CONV_FAILED:
            return "O texto tem bytes que não são da sua codificação";
        // a document type declaration, which no fiscal document carries
        case XML_ERR_DOCTYPE_NOT_FINISHED:
        // Every code that can only come from a DOCTYPE declaration shares this one sentence.
        case XML_ERR_EXT_SUBSET_NOT_FINISHED:
        case XML_ERR_LITERAL_NOT_STARTED:
        case XML_ERR_LITERAL_NOT_FINISHED:
        case XML_ERR_NOTATION_NOT_STARTED:
        case XML_ERR_NOTATION_NOT_FINISHED:
        case XML_ERR_ATTLIST_NOT_STARTED:
        case XML_ERR_ATTLIST_NOT_FINISHED:
        case XML_ERR_MIXED_NOT_STARTED:
        case XML_ERR_MIXED_NOT_FINISHED:
        case XML_ERR_ELEMCONTENT_NOT_STARTED:
        case XML_ERR_ELEMCONTENT_NOT_FINISHED:
        case XML_ERR_CONDSEC_NOT_STARTED:
        case XML_ERR_CONDSEC_NOT_FINISHED:
        case XML_ERR_CONDSEC_INVALID:
        case XML_ERR_CONDSEC_INVALID_KEYWORD:
        case XML_ERR_SEPARATOR_REQUIRED:
        case XML_ERR_NMTOKEN_REQUIRED:
        case XML_ERR_PCDATA_REQUIRED:
        case XML_ERR_URI_REQUIRED:
        case XML_ERR_PUBID_REQUIRED:
            return "Uma declaração DOCTYPE está malformada (e um documento fiscal não tem nenhuma)";
        // namespaces
        case XML_ERR_NS_DECL_ERROR:
        case XML_NS_ERR_XML_NAMESPACE:
        case XML_NS_ERR_EMPTY:
            return "Uma declaração de namespace (xmlns) é inválida";
        case XML_NS_ERR_UNDEFINED_NAMESPACE:
            return "Um prefixo de namespace é usado sem ter sido declarado (falta o seu xmlns)";
        case XML_NS_ERR_QNAME:
        case XML_NS_ERR_COLON:
            return "Um nome com prefixo de namespace está malformado";
        // the reader itself
        case XML_ERR_NO_MEMORY:
            return "Faltou memória para ler o XML";
        case XML_ERR_INTERNAL_ERROR:
            return "O leitor de XML encontrou um erro interno";
        case XML_ERR_USER_STOP:
            return "A leitura do XML foi interrompida";
        // A null here makes ErroDoParserEmPortugues lead with kXmlMalformado, so a caller never
        // receives a message without a sentence.
        default:
            return nullptr;
    }
}

// Splits the message at each CR or LF, trims every piece, drops the empty ones and joins the rest
// with single blanks. For "abc\r\n  def\n", the pieces "abc", "", "def" and "" become " (libxml2:
// abc def)".
std::string DetalheDoLibxml2(std::string_view mensagem) {
    // libxml2 ends its messages with a line break and puts some of the text it met on a line
    // of its own: the detail goes on one line
    std::string detalhe;
    // The condition uses <= so that the piece after the last line break is still read, and so that
    // an empty message gets one pass (inicio 0, fim 0) that yields an empty piece. After the last
    // piece, inicio is size + 1 and the loop stops.
    for (std::size_t inicio = 0; inicio <= mensagem.size();) {
        // When no line break remains, find_first_of returns npos. The min turns that into size, so
        // the last piece runs to the end of the text and fim - inicio stays a real length. A CR LF
        // pair yields an empty piece between its two bytes, and that piece is skipped.
        const std::size_t fim = std::min(mensagem.find_first_of("\r\n", inicio), mensagem.size());
        const std::string linha = plat::Trim(mensagem.substr(inicio, fim - inicio));
        // A blank goes in only between pieces, so the detail never starts with one.
        if (!linha.empty()) detalhe += (detalhe.empty() ? "" : " ") + linha;
        inicio = fim + 1;
    }
    // A message that is empty, or only blanks and line breaks, gives an empty string, so the
    // sentence stands alone without "()". The leading blank lets the result be appended straight
    // after a sentence.
    return detalhe.empty() ? std::string() : " (libxml2: " + detalhe + ")";
}

// For example, a code with no sentence and the message "x\n" give "O XML está malformado (libxml2:
// x)". Like each sentence, the fallback has no final period.
std::string ErroDoParserEmPortugues(int codigo, std::string_view mensagem) {
    const char* frase = FraseDoErroDoParser(codigo);
    // The std::string is built first so that + concatenates std::string values. A null frase is
    // never used to build a string.
    return std::string(frase ? frase : kXmlMalformado) + DetalheDoLibxml2(mensagem);
}

}  // namespace nfe::xml

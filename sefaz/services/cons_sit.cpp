/*
 * Writes the consSitNFe request as one line of XML and names its file after the access key's
 * digits.
 */
#include "sefaz/services/cons_sit.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/namespace_nfe.h"

std::string TConsSitNFe::GerarXML() const {
    return std::string("<consSitNFe xmlns=\"") + nfe::kNamespaceNFe + "\" versao=\"" + Versao + "\"><tpAmb>" +
           TpAmbToStr(tpAmb) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chNFe + "</chNFe></consSitNFe>";
}

std::string TConsSitNFe::ObterNomeArquivo() const { return RetirarPrefixoChave(chNFe) + "-ped-sit.xml"; }

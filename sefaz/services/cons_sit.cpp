#include "sefaz/services/cons_sit.h"

#include "nfe/model/chave_acesso.h"

std::string TConsSitNFe::GerarXML() const {
    return "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + Versao + "\"><tpAmb>" +
           TpAmbToStr(tpAmb) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chNFe + "</chNFe></consSitNFe>";
}

std::string TConsSitNFe::ObterNomeArquivo() const { return RetirarPrefixoChave(chNFe) + "-ped-sit.xml"; }

#pragma once
// The request of the consult by access key: consSitNFe.
#include <string>

#include "nfe/codes/codes.h"

class TConsSitNFe {
public:
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string chNFe;
    std::string Versao;

    // One line, no declaration; the values are written as given.
    std::string GerarXML() const;
    // The key's digits followed by "-ped-sit.xml".
    std::string ObterNomeArquivo() const;
};

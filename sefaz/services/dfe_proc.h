#pragma once
// The tax authority's protocol of one document (the infProt group of protNFe) as the
// consult and send answers carry it: plain values, filled by the answer readers.
#include <string>

#include "nfe/codes/codes.h"
#include "platform/datetime.h"

class TProcDFe {
public:
    // The four construction values are kept for a builder of the protocol envelope; this
    // program builds its envelopes with TProcNFe and does not read them.
    TProcDFe(std::string versao, std::string nomeDocumento, std::string nomeGrupo, std::string declaracaoNamespace)
        : versao_(std::move(versao)),
          nomeDocumento_(std::move(nomeDocumento)),
          nomeGrupo_(std::move(nomeGrupo)),
          declaracaoNamespace_(std::move(declaracaoNamespace)) {}

    const std::string& VersaoCriacao() const { return versao_; }
    const std::string& NomeDocumento() const { return nomeDocumento_; }
    const std::string& NomeGrupo() const { return nomeGrupo_; }
    const std::string& DeclaracaoNamespace() const { return declaracaoNamespace_; }

    std::string PathDFe, PathRetConsReciDFe, PathRetConsSitDFe, Id;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string verAplic;
    std::string chDFe;  // the access key
    plat::TDateTime dhRecbto = 0;
    std::string nProt, digVal;
    int cStat = 0;
    std::string xMotivo;
    int cMsg = 0;
    std::string xMsg, XML_DFe, XML_prot;

private:
    std::string versao_, nomeDocumento_, nomeGrupo_, declaracaoNamespace_;
};

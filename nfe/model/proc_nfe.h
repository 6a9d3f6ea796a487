#pragma once
// The authorisation protocol of one note, and the builder of the processed-note envelope
// nfeProc that joins the signed note and its protNFe.
#include <memory>
#include <string>

#include "nfe/codes/codes.h"
#include "nfe/model/propriedade.h"
#include "nfe/xml/gerador.h"
#include "platform/datetime.h"

class TProcNFe {
public:
    TProcNFe() : gerador_(std::make_unique<TGerador>()) {}
    TProcNFe(const TProcNFe&) = delete;
    TProcNFe& operator=(const TProcNFe&) = delete;

    // Receives the envelope text and the alerts.
    TGerador& Gerador() { return *gerador_; }
    const TGerador& Gerador() const { return *gerador_; }

    // Copies every member but the tag writer.
    void Assign(const TProcNFe& source);

    // Builds the nfeProc text into Gerador().ArquivoFormatoXML. True when it was written;
    // false, with the reasons in Gerador().ListaDeAlertas and the previous text left in
    // place, when a text is missing or malformed or the protocol is another note's.
    bool GerarXML();

    IBIRA_PROPERTY(TProcNFe, std::string, PathNFe, {})
    IBIRA_PROPERTY(TProcNFe, std::string, PathRetConsReciNFe, {})
    IBIRA_PROPERTY(TProcNFe, std::string, PathRetConsSitNFe, {})
    IBIRA_PROPERTY(TProcNFe, TIbiraTipoAmbiente, tpAmb, TIbiraTipoAmbiente::taProducao)
    IBIRA_PROPERTY(TProcNFe, std::string, verAplic, {})
    IBIRA_PROPERTY(TProcNFe, std::string, chNFe, {})
    IBIRA_PROPERTY(TProcNFe, plat::TDateTime, dhRecbto, 0)
    IBIRA_PROPERTY(TProcNFe, std::string, nProt, {})
    IBIRA_PROPERTY(TProcNFe, std::string, digVal, {})
    IBIRA_PROPERTY(TProcNFe, int, cStat, 0)
    IBIRA_PROPERTY(TProcNFe, std::string, xMotivo, {})
    IBIRA_PROPERTY(TProcNFe, std::string, Versao, {})
    IBIRA_PROPERTY(TProcNFe, int, cMsg, 0)
    IBIRA_PROPERTY(TProcNFe, std::string, xMsg, {})
    IBIRA_PROPERTY(TProcNFe, std::string, XML_NFe, {})
    IBIRA_PROPERTY(TProcNFe, std::string, XML_prot, {})

private:
    std::string ProtocoloDosCampos() const;
    std::string ProtocoloDoRecibo(const std::string& arquivo);
    std::string ProtocoloDaSituacao(const std::string& arquivo) const;
    std::unique_ptr<TGerador> gerador_;
};

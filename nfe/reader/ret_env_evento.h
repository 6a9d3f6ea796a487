#pragma once
// The reader of one event document into the event model: the processed event
// (procEventoNFe), the batch as sent (envEvento), the answer to a batch (retEnvEvento), a
// bare evento and the distribution wrapper NFeDFe.
//
// LerXml never raises: it answers false when the text is empty, does not parse or does
// not read, and Erro() then says why, so that a caller can report the answer as invalid.
// Codes the tables do not know are kept as read, with an alert (Alertas); date-times keep
// the UTC offset they were written with; each answer keeps its element as received.
#include <cstdint>
#include <string>
#include <vector>

#include "nfe/model/evento.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_writer.h"

class TRetEventoNFe {
public:
    int64_t idLote = 0;
    std::string versao;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cOrgao = 0;
    std::string xMotivo;
    nfe::evento::TRetInfEventoCollection retEvento;
    nfe::evento::TInfEvento InfEvento;
    TSignature signature;
    std::string XML;         // set by the caller, not read here
    std::string XmlRetorno;  // the document to read

    // Reads XmlRetorno. Values absent from the document keep what the object held and the
    // lists grow: one object reads one document. False, with the reason in Erro(), when the
    // text is empty or anything fails; what was read before the failure stays.
    bool LerXml();
    const std::string& Erro() const { return erro_; }
    const std::vector<std::string>& Alertas() const { return alertas_; }

private:
    void LerInfEvento(const TIbiraXmlNode* no);
    void LerDetEvento(const TIbiraXmlNode* no);
    void LerRetEnvEvento(const TIbiraXmlNode* no);
    void LerRetInfEvento(const TIbiraXmlNode* no);
    std::string erro_;
    std::vector<std::string> alertas_;
};

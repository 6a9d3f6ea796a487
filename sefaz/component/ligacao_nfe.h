#pragma once
// The one place where the emitter component meets the NF-e reader, the NF-e writer and the
// event answer reader. Nothing else of the component names them.
//
// Until they are linked here:
//  - LerNota fills, through the document layer, the members of the model that the
//    component itself uses (key, version, header codes, totals of the QR code, recipient,
//    QR block, signature, authorisation protocol);
//  - Escritor() is empty, so a note is never regenerated: an unsigned note is signed as
//    its loaded text, with the QR block put in beside the signature;
//  - TRetEventoNFe reads, through the document layer, the members of a procEventoNFe
//    that the consult copies (event, detail texts, the authority's answers).
// Linking them means: LerNota runs TNFeXmlReader over a fresh model, Escritor() is set to
// a function that runs TNFeXmlWriter with the options given, and the event records below
// give way to the event model's own (same member names).
#include <functional>
#include <string>
#include <vector>

#include "nfe/codes/codes.h"
#include "nfe/model/nota.h"
#include "nfe/model/object_list.h"
#include "platform/datetime.h"

namespace sefaz::nfexml {

// ---- Reader

// Reads a note text (NFe, nfeProc or procNFe; UTF-8) into a freshly created model, with the
// protocol of an envelope into procNFe. Raises EIbiraXmlException on text that is not XML,
// EIbiraNFeException on a note without infNFe or without its Id or versao attribute. An
// envelope without NFe gives the protocol alone.
void LerNota(const std::string& xml, nfe::nota::TNFe& nfe);

// ---- Writer

// The writer options the notes collection copies from the configuration before each
// generation.
struct TOpcoesEscrita {
    std::string FormatoAlerta;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
    bool NormatizarMunicipios = false;
    std::string PathArquivoMunicipios;
    std::string QuebraLinha;
    int IdCSRT = 0;
    std::string CSRT;
};

// What one generation gives: the document (UTF-8, without declaration) and the writer's
// alerts, one line each.
struct TNotaGerada {
    std::string xml;
    std::vector<std::string> alertas;
};

// Writes the model as the layout's XML (an nfeProc when procNFe holds a protocol number).
// The writer may change the model: access key, check digit, numeric code.
using TEscritor = std::function<TNotaGerada(nfe::nota::TNFe& nfe, const TOpcoesEscrita& opcoes)>;

// The writer in use; empty while no NF-e writer is linked.
TEscritor& Escritor();

// ---- Event answers (the members of the event model that the consult copies)

struct TDetEvento {
    std::string versao, descEvento, xCorrecao, xCondUso, nProt, xJust;
};

struct TInfEvento {
    std::string id;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string CNPJ;
    int cOrgao = 0;
    std::string chNFe;
    plat::TDateTime dhEvento = 0;
    TIbiraTipoEvento tpEvento = TIbiraTipoEvento::teNaoMapeado;
    int nSeqEvento = 0;
    std::string versaoEvento;
    TDetEvento detEvento;
};

struct TRetInfEvento {
    std::string Id, NomeArquivo;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo, chNFe;
    TIbiraTipoEvento tpEvento = TIbiraTipoEvento::teNaoMapeado;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest, emailDest;
    int cOrgaoAutor = 0;
    plat::TDateTime dhRegEvento = 0;
    std::string nProt;
    std::string XML;  // the answer element as received
};

struct TRetInfEventoCollectionItem {
    TRetInfEvento RetInfEvento;
    void Assign(const TRetInfEventoCollectionItem& source) { RetInfEvento = source.RetInfEvento; }
};
using TRetInfEventoCollection = nfe::TIbiraObjectList<TRetInfEventoCollectionItem>;

// One event document read from its text (procEventoNFe, envEvento, retEnvEvento, evento).
class TRetEventoNFe {
public:
    int64_t idLote = 0;
    std::string versao;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cOrgao = 0;
    std::string xMotivo;
    TRetInfEventoCollection retEvento;
    TInfEvento InfEvento;
    std::string XML;         // set by the caller, not read here
    std::string XmlRetorno;  // the document to read

    // Reads XmlRetorno; false when it is empty or anything fails (what was read stays).
    // Never raises.
    bool LerXml();
};

}  // namespace sefaz::nfexml

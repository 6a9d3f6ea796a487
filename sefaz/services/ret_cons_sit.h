#pragma once
// The reader of the consult-by-key answer (retConsSitNFe), also used for the synchronous
// send answer once its root is renamed: the answer's status, the note's authorisation
// protocol, the cancellation group of the older layouts and the events.
#include <memory>
#include <string>

#include "nfe/codes/codes.h"
#include "nfe/model/object_list.h"
#include "nfe/reader/ret_env_evento.h"
#include "platform/datetime.h"
#include "sefaz/services/dfe_proc.h"

// The cancellation group (infCanc) of the older layouts.
class TRetCancNFe {
public:
    std::string versao;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    plat::TDateTime dhRecbto = 0;
    int cStat = 0;
    int cUF = 0;
    std::string chNFE, verAplic, nProt, xMotivo;
};

class TRetEventoNFeCollectionItem {
public:
    TRetEventoNFe RetEventoNFe;
    void Assign(const TRetEventoNFeCollectionItem& source) { RetEventoNFe = source.RetEventoNFe; }
};
using TRetEventoNFeCollection = nfe::TIbiraObjectList<TRetEventoNFeCollectionItem>;

class TRetConsSitNFe {
public:
    explicit TRetConsSitNFe(const std::string& versao = "4.00");
    TRetConsSitNFe(const TRetConsSitNFe&) = delete;
    TRetConsSitNFe& operator=(const TRetConsSitNFe&) = delete;

    std::string versao;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    plat::TDateTime dhRecbto = 0;
    std::string chNfe;
    TProcDFe protNFe;
    TRetCancNFe retCancNFe;
    std::string nRec;
    // The protNFe element as the answer carries it: its bytes in the answer (so a signature
    // the authority put on it still verifies), else, when those do not parse back to the
    // same element, its outer XML as the parser gives it. Empty when the status carries no
    // protocol.
    std::string XMLprotNFe;
    // The events, one per procEventoNFe child of the root, each read by the event answer
    // reader from its bytes in the answer (XML and XmlRetorno); null until the first reading.
    TRetEventoNFeCollection* procEventoNFe() { return procEventoNFe_.get(); }
    const TRetEventoNFeCollection* procEventoNFe() const { return procEventoNFe_.get(); }
    // The answer to read (UTF-8).
    std::string XmlRetorno;
    // Why the last LerXml answered false: the parser's message, or which event did not
    // read and why; empty otherwise.
    std::string Erro;

    // True when a document with a root element was read to the end with every event;
    // false when XmlRetorno is empty or not XML, a step of the reading failed or an event
    // did not read (the other events are still read). Never raises.
    bool LerXml();

private:
    std::unique_ptr<TRetEventoNFeCollection> procEventoNFe_;
};

// The first characters of an answer that could not be read, for the message that says so.
std::string InicioDoRetorno(const std::string& retorno);

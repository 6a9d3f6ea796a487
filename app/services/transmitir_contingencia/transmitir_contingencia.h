#pragma once
// Step 1: the contingency transmission. Loads a company's notes issued offline that the local
// base still shows as pending (CONTINGENCIA or ERRO) in a period, prepares the emitter once,
// and for each note asks the tax authority whether it already knows it before transmitting
// its contingency XML; every authorisation is recorded locally (row, XML content, XML file),
// queued for the cloud in the outbox and cleared from both dead-message tables.
//
// What the authority is asked, in order, stopping at the first authorisation found:
//  - the note its contingency XML holds (by the XML, whose key is the contingency key when the
//    note was issued offline);
//  - when that key is not the note's access key, the access key itself (by key): a note whose
//    online attempt reached the authority, but whose answer was lost, is authorised under it
//    and must not be sent again under another key;
//  - the contingency key of the row (by key), when it is neither of the two.
// A note is transmitted only when neither its access key nor its XML's key is known to the
// authority (status 0, 217 or 999); any other status leaves it for manual analysis. An
// authorisation is recorded under the key the authority's protocol names.
//
// Each note's database writes are one transaction: the row marked authorised, the XML
// content, the outbox message (under a savepoint: its failure is logged and the rest kept) and
// the removal of its dead messages; a failure rolls all of them back and the note stays
// pending. The XML file is written under a temporary name and put in place only after the
// commit, so a failed note leaves no new file and an earlier file intact.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/classes.h"
#include "core/encadeavel.h"
#include "app/services/comum/arquivo_xml.h"
#include "app/services/emissor/emissor_ibira.h"
#include "platform/datetime.h"

class IZarpelServiceTransmitirContingencia {
public:
    virtual ~IZarpelServiceTransmitirContingencia() = default;
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> IdEmpresa(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> Ambiente(TNFCeAmbiente value) = 0;
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> DataInicio(plat::TDateTime value) = 0;
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> DataFim(plat::TDateTime value) = 0;
    // Only the pending note whose access key is this one (blanks at both ends dropped); empty:
    // every pending note.
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> ChaveEletronica(std::string_view value) = 0;
    // Loads the pending notes; their number.
    virtual int32_t Carregar() = 0;
    // Processes the loaded notes (loading first when none are); a run empties the list. Errors
    // of loading and of the emitter's preparation end the run; errors of one note are logged
    // and the next note follows, except a failure every later note would repeat (the authority
    // unreachable, the certificate unreadable: plat::AccessFailure), which ends the run with a
    // line naming it in place of "Processamento concluído." (core/fim_de_execucao.h). Either way
    // a line follows with the counts: "<n> nota(s) autorizada(s), <n> não autorizada(s), <n> com
    // erro" and, after a stop, ", <n> não tentada(s)". The cloud out of reach while the
    // emitter is prepared (for the company's certificate) stops the run the same way before
    // its first note, the notes left loaded.
    virtual void Executar() = 0;
};

class TZarpelServiceTransmitirContingencia
    : public TZarpelEncadeavel<IZarpelServiceTransmitirContingencia, TZarpelServiceTransmitirContingencia,
                               TZarpelComComponents, TZarpelComDAO, TZarpelComIdEmpresaMinuscula, TZarpelComAmbiente,
                               TZarpelComPeriodo> {
public:
    static std::shared_ptr<IZarpelServiceTransmitirContingencia> New();

    std::shared_ptr<IZarpelServiceTransmitirContingencia> ChaveEletronica(std::string_view value) override;
    int32_t Carregar() override;
    void Executar() override;

    // The loaded notes (tests, and the window's count).
    const TZarpelModeloNotaEletronicaLista& Notas() const { return FNotas; }

private:
    struct Autorizacao {
        std::string chave;  // the key the authority's protocol names
        std::string xml;
        std::string protocolo;
        int32_t status = 0;
    };

    std::shared_ptr<IZarpelDAOFactory> Dao();
    std::shared_ptr<IZarpelComponentsLog> Log();
    // True when the note was recorded as authorised.
    bool ProcessarNota(TZarpelModeloNotaEletronica& nota);
    // The note's XML: the stored content, else the bytes of its contingency file, then of its
    // sending file, as they are (the emitter's collection reads them in their own encoding),
    // with the file they came from.
    app::servicos::TXmlDaNota ObterXmlContingencia(const TZarpelModeloNotaEletronica& nota);
    // One consult, of `chave` alone or of the note the emitter holds from the contingency XML;
    // true when it found the note authorised (then it has been recorded).
    bool Consultar(TZarpelModeloNotaEletronica& nota, const std::string& chave, const std::string& descricao,
                   bool pelaNotaCarregada);
    // Sends the note the emitter holds from the contingency XML; true when the authority
    // authorised it (then it has been recorded).
    bool Transmitir(TZarpelModeloNotaEletronica& nota, const std::string& chaveXml);
    void RegistrarAutorizacao(TZarpelModeloNotaEletronica& nota, Autorizacao autorizacao);
    // Removes the note's dead messages from one table; true when there were any. The table is
    // read once a run, at its first removal, into an index of the keys its messages name, and
    // the note's messages are deleted by id: no scan of the table per note. Keys the index
    // cannot answer exactly go through the table's own search.
    bool RemoverMortas(TZarpelTipoMensagem tipo, const std::string& chave, const std::string& chaveContingencia);

    std::string FChaveEletronica;
    TZarpelModeloNotaEletronicaLista FNotas;
    std::unique_ptr<TZarpelComponentsEmissorIbira> FEmissor;
    int32_t FStatusChaveEletronica = 0;  // of the last consult by the note's own access key
    std::map<TZarpelTipoMensagem, TZarpelIndiceMensagensMortas> FMortas;  // read this run
};

// The same as TZarpelServiceTransmitirContingencia::New.
std::shared_ptr<IZarpelServiceTransmitirContingencia> NewServiceTransmitirContingencia();

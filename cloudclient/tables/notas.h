#pragma once
// The rows the NFC-e and NF-e families share: the note operations, the accounts that become
// notes and the series, the same requests on each family's own paths with its own builder.
// One description makes both families' rows, so a difference between twins is a choice
// written in `FamiliaNotas`, never a copy that drifted.
//
// Arguments: those of the family headers (cloudclient/tables/nfce.h, nfe.h). The listing
// filters: the dates ("yyyy-MM-dd" or empty), "id", "integrado" and "devolucao"
// ("true"/"false" or empty), "situacao" (identifiers joined by "," or empty); each is sent
// only when set. The error listing of the last month: "dataEmissaoInicio",
// "dataEmissaoFim"; the service spells the error situation of that listing its own way
// ("sneErro").
#include <string>

#include "cloudclient/operation.h"
#include "cloudclient/tables/serie.h"

namespace vq {

// What one family's twin rows do differently.
struct FamiliaNotas {
    // Prefixes the row names ("NFCe" gives "NFCe.NotaFiscal.List") and ends the name of the
    // consult by key ("NFCe.NotaFiscal.ConsultarChaveNFCe").
    std::string familia{};
    Builder builder = Builder::Plain;
    // The family's company path, "nfce/v1/empresa/{idEmpresa}", and the notes' segment under
    // it, "nfce"; the segment also names the note of an account ("conta/{idConta}/nfce").
    std::string empresa{};
    std::string documento{};
    // The notes path the DANFE and the recipient's XML are read from; empty: the notes path.
    std::string impressao{};
    // The listings filter on "devolucao" (returns are NF-e only).
    bool devolucao = false;
    // Enviar carries the header "offline" (a note issued in contingency).
    bool enviarOffline = false;
    // ConsultarChave and XmlDestinatario build their request before their path (Operation::
    // requestBeforePath).
    bool consultaRequestBeforePath = false;
};

struct NotaRows {
    Operation List;                       // GET notes with the filters: a list of notes
    Operation ListOle;                    // the same as the notes' data packet
    Operation NotasComErro;               // GET notes in error of the last month
    Operation NotasComErroOle;            // the same as the notes' data packet
    Operation ConsultarChave;             // GET notes/{chave}
    Operation ConsultarPorRP;             // GET notes/rp/{rp}/serie/{serie}
    Operation ArquivoEnvLot;              // the same path, the XML as a file
    Operation Danfe;                      // GET the PDF of {chave}
    Operation XmlDestinatario;            // GET the XML of {chave}
    Operation Cancelar;                   // DELETE notes/{chave} with "justificativa"
    Operation Enviar;                     // POST notes, a sale's JSON text
    Operation EnviarEmail;                // POST notes/email, an e-mail's JSON text
    Operation Integrar;                   // POST notes/integracao, the JSON array of keys
    Operation ContaEnviar;                // POST accounts, an account's JSON text
    Operation ContaAtualizarNotaEletronica;  // POST accounts/{idConta}/<documento>
    SerieRows Serie;
    Operation SerieInutilizarFaixa;       // POST series/{serie}/inutilizarFaixa
};

NotaRows Notas(const FamiliaNotas& familia);

}  // namespace vq

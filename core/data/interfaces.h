#pragma once
// The interfaces of the local data-access objects. Each object is made once by the
// factory and shared by every service; the company id, the queue type and the ERP
// database name stay as the last caller set them, so a caller sets what it needs before
// each use. Lists are owned by the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/classes.h"
#include "core/model/types.h"
#include "platform/datetime.h"

// Companies of the local database (table velquarine_empresa), read only.
class IZarpelDAOEmpresa {
public:
    virtual ~IZarpelDAOEmpresa() = default;
    // Every company, with only Id, Nome, NomeFantasia and NumDocumento.
    virtual TZarpelModeloEmpresaLista Listar() = 0;
    // The company with every column, or nothing when no row has the id (sent unchanged).
    virtual std::optional<TZarpelModeloEmpresa> Buscar(std::string_view id) = 0;
};

// Notes of one company (table nfce_notaeletronica) and their stored XML. Periods take the
// whole days of their bounds.
class IZarpelDAONotaEletronica {
public:
    virtual ~IZarpelDAONotaEletronica() = default;
    virtual std::shared_ptr<IZarpelDAONotaEletronica> IdEmpresa(std::string_view idEmpresa) = 0;
    // Every note of the period, by note number.
    virtual TZarpelModeloNotaEletronicaLista ListarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) = 0;
    // The number of notes ListarPeriodo gives.
    virtual int32_t ContarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) = 0;
    // The notes of ListarPeriodo (notes of one number by access key), handed to `cada` one by
    // one while at most `porParte` of them are held: a busy month is never read whole. `cada`
    // may run other statements of this object.
    virtual void PercorrerPeriodo(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                                  const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) = 0;
    // Authorised notes of the period issued in contingency (with a contingency key); they
    // carry Protocolo.
    virtual TZarpelModeloNotaEletronicaLista ListarAutorizadasComContingencia(plat::TDateTime inicio,
                                                                             plat::TDateTime fim) = 0;
    // Authorised notes of the period.
    virtual TZarpelModeloNotaEletronicaLista ListarAutorizadas(plat::TDateTime inicio, plat::TDateTime fim) = 0;
    // The notes of ListarAutorizadas handed over as PercorrerPeriodo hands its own (notes of one
    // number by access key, at most `porParte` held), except that `cada` must not run statements
    // on the local connection: on SQLite the notes come from one statement read row by row.
    virtual void PercorrerAutorizadas(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                                      const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) = 0;
    // Offline notes of the environment still in contingency or in error; they carry
    // Protocolo and PathXmlContingencia.
    virtual TZarpelModeloNotaEletronicaLista ListarContingenciasPendentes(TNFCeAmbiente ambiente,
                                                                         plat::TDateTime inicio,
                                                                         plat::TDateTime fim) = 0;
    // Marks the row stored under `chaveRegistro` authorised under `chaveAutorizada`; an empty
    // protocol or path keeps the stored one; clears the error. No row is no error.
    virtual void MarcarAutorizada(std::string_view chaveRegistro, std::string_view chaveAutorizada,
                                  std::string_view pathXml, std::string_view protocolo, int32_t status) = 0;
    // A new row (new braced id, integrado 0) for the note's own company.
    virtual void Inserir(const TZarpelModeloNotaEletronica& nota) = 0;
    // True when the company has a row with the key.
    virtual bool Existe(std::string_view chave) = 0;
    // The stored XML of the key (the stored bytes, UTF-8, with CR and LF removed; a signed
    // note keeps the breaks inside its root element); empty when there is none.
    virtual std::string XmlContent(std::string_view chave) = 0;
    // The same bytes; nothing when they are empty or blanks only.
    virtual std::optional<std::string> XmlContentStream(std::string_view chave) = 0;
};

// Stored XML of the notes (table nfce_notaeletronica_content), one per company and key.
class IZarpelDAONotaEletronicaContent {
public:
    virtual ~IZarpelDAONotaEletronicaContent() = default;
    virtual std::shared_ptr<IZarpelDAONotaEletronicaContent> IdEmpresa(std::string_view idEmpresa) = 0;
    // Stores the XML (UTF-8) as the content of `chave`, inserting or replacing; series, number
    // and RP number from the note (RP: the key's numeric code when the note has none).
    virtual void Salvar(const TZarpelModeloNotaEletronica& nota, std::string_view chave, std::string_view xml) = 0;
};

// The company's messages of one dead-message table by the keys they name, read once so that
// many notes find theirs without a scan each. A message names a key under a member when its
// JSON text holds "member":"key" (no blanks around the colon), compared as `Remover`'s LIKE
// compares: ASCII letters without regard to case.
struct TZarpelIndiceMensagensMortas {
    // Member value, ASCII lower-cased -> ids of the messages naming it.
    std::unordered_map<std::string, std::vector<std::string>> porChave;          // "chaveEletronica"
    std::unordered_map<std::string, std::vector<std::string>> porContingencia;  // "chaveContingencia"

    // Adds a message, by every occurrence of the two members in its text.
    void Adicionar(const std::string& id, std::string_view mensagem);
    // Whether the index finds exactly what `Remover` would for these keys: false for a key
    // that the LIKE would read as a pattern (% _ [) or that holds a quote or a byte above 127.
    static bool Cobre(std::string_view chave, std::string_view chaveContingencia);
    // The ids of the messages of the note (by key, or by contingency key when one is given),
    // each once.
    std::vector<std::string> Ids(std::string_view chave, std::string_view chaveContingencia) const;
};

// The two dead-message tables (nfce_mensagem_morta, nfce_mensagemcloud_morta).
class IZarpelDAOMensagemMorta {
public:
    virtual ~IZarpelDAOMensagemMorta() = default;
    virtual std::shared_ptr<IZarpelDAOMensagemMorta> IdEmpresa(std::string_view idEmpresa) = 0;
    // The table the next statements address; tmLocal when the object is made.
    virtual std::shared_ptr<IZarpelDAOMensagemMorta> Tipo(TZarpelTipoMensagem tipo) = 0;
    // Deletes the company's messages of the note (by key, or by contingency key when one is
    // given); false, deleting nothing, when there are none.
    virtual bool Remover(std::string_view chave, std::string_view chaveContingencia) = 0;
    // The company's messages of the current table, indexed by the keys they name.
    virtual TZarpelIndiceMensagensMortas Indexar() = 0;
    // Deletes those of the messages with these ids that are still there; false, deleting
    // nothing, when none is.
    virtual bool RemoverIds(const std::vector<std::string>& ids) = 0;
    // The notes of the company's messages; messages that are no note JSON are skipped.
    virtual TZarpelModeloNotaEletronicaLista ListarNotas() = 0;
    virtual int32_t Quantidade() = 0;
};

// The cloud outbox (nfce_mensagemcloud), written only.
class IZarpelDAOMensagemCloud {
public:
    virtual ~IZarpelDAOMensagemCloud() = default;
    virtual std::shared_ptr<IZarpelDAOMensagemCloud> IdEmpresa(std::string_view idEmpresa) = 0;
    // Queues "AC_INTEGRAR_NOTA_ELETRONICA" with the note's JSON object.
    virtual void EnfileirarIntegracao(const TZarpelModeloNotaEletronica& nota) = 0;
    // Queues "AC_ATUALIZAR_NUMERACAO" for a voided number.
    virtual void EnfileirarNumeracao(TNFCeAmbiente ambiente, std::string_view serie, int32_t numero,
                                     std::string_view pathXml) = 0;
};

// The ERP's sale-custody table "SaleCustody" in the database named by `Banco`, read only.
class IZarpelDAOERP {
public:
    virtual ~IZarpelDAOERP() = default;
    virtual std::shared_ptr<IZarpelDAOERP> IdEmpresa(std::string_view idEmpresa) = 0;
    // The ERP database name, blanks at both ends removed; checked when a statement needs it.
    virtual std::shared_ptr<IZarpelDAOERP> Banco(std::string_view banco) = 0;
    // The ERP's NFC-e of the CNPJ issued in the period that the local base lacks for the company
    // and environment: one note per key, by note number.
    virtual TZarpelModeloNotaEletronicaLista ListarAusentes(TNFCeAmbiente ambiente, std::string_view cnpj,
                                                           plat::TDateTime inicio, plat::TDateTime fim) = 0;
    // The processed XML ("<nfeProc") of the key with the highest note number; empty when none.
    virtual std::string Xml(std::string_view chave) = 0;
};

// One data-access object per table group, made on first use and shared. Every getter but
// `Empresa` pushes the factory's company id into the object it hands out.
class IZarpelDAOFactory {
public:
    virtual ~IZarpelDAOFactory() = default;
    // Stored unchanged (no case change, no brace removal).
    virtual std::shared_ptr<IZarpelDAOFactory> IdEmpresa(std::string_view idEmpresa) = 0;
    virtual std::shared_ptr<IZarpelDAOEmpresa> Empresa() = 0;
    virtual std::shared_ptr<IZarpelDAONotaEletronica> NotaEletronica() = 0;
    virtual std::shared_ptr<IZarpelDAONotaEletronicaContent> NotaEletronicaContent() = 0;
    // Its queue type stays as the last caller set it.
    virtual std::shared_ptr<IZarpelDAOMensagemMorta> MensagemMorta() = 0;
    // Its database name stays as the last caller set it.
    virtual std::shared_ptr<IZarpelDAOERP> ERP() = 0;
    virtual std::shared_ptr<IZarpelDAOMensagemCloud> MensagemCloud() = 0;
};

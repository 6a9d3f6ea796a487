#pragma once
// Step 2: the ERP import. Brings into the local base the NFC-e that the ERP side of the
// point-of-sale system keeps for the company (its "SaleCustody" table, in the database the
// operator names) and the local base lacks for the environment: for each, the ERP's processed
// XML must prove the note's authorisation (a protNFe of the note's own key with status 100 or
// 150, read from the envelope), belong to the company's CNPJ and to the environment; then the
// note's XML file, its row and its XML content are written. Optionally each imported note is
// also uploaded to the cloud (the window never asks for it; step 3 does that).
//
// A note's row and content are written in one transaction, and its file (named from digits
// only) is put in place after the commit: a failure leaves neither, so the note is still
// missing at the next load and is imported again then. Inside that transaction the local base
// is asked again whether it holds the note's key: one recorded since the load (by another
// operator running the same step) is left as it is, its file too, and counted as already
// there. The upload comes after the commit: a cloud failure leaves the note imported locally.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/classes.h"
#include "core/encadeavel.h"
#include "platform/datetime.h"

class IZarpelServiceImportarNotasERP {
public:
    virtual ~IZarpelServiceImportarNotasERP() = default;
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> IdEmpresa(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> Ambiente(TNFCeAmbiente value) = 0;
    // The ERP database's name, blanks at both ends dropped.
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> BancoERP(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> DataInicio(plat::TDateTime value) = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> DataFim(plat::TDateTime value) = 0;
    // Also upload each imported note to the cloud; false when the service is made.
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> EnviarParaQor(bool value) = 0;
    // Loads the ERP's notes the local base lacks; their number. Raises for a company missing
    // locally, a CNPJ that is not 14 digits, a database name refused, a database error.
    virtual int32_t Carregar() = 0;
    // Imports the loaded notes (loading first when none are); a completed run empties the
    // list. Errors of one note are logged and the next note follows. An upload that cannot
    // reach the cloud at all (plat::AccessFailure) ends the uploads, not the run: one line
    // names the address ("  Envio ao QOR interrompido: ...", core/fim_de_execucao.h) and the
    // later notes are recorded locally alone. "Importação concluída." is followed by the
    // counts: "<n> nota(s) gravada(s) na base local, <n> já na base local, <n> ignorada(s),
    // <n> com erro" (a note recorded whose upload then failed counts as recorded and as
    // failed) and, after the uploads ended, ", <n> não enviada(s) ao QOR" (the later notes
    // recorded without one).
    virtual void Executar() = 0;
};

class TZarpelServiceImportarNotasERP
    : public TZarpelEncadeavel<IZarpelServiceImportarNotasERP, TZarpelServiceImportarNotasERP, TZarpelComComponents,
                               TZarpelComDAO, TZarpelComIdEmpresaMinuscula, TZarpelComAmbiente, TZarpelComPeriodo> {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasERP> New();

    std::shared_ptr<IZarpelServiceImportarNotasERP> BancoERP(std::string_view value) override;
    std::shared_ptr<IZarpelServiceImportarNotasERP> EnviarParaQor(bool value) override;
    int32_t Carregar() override;
    void Executar() override;

    const TZarpelModeloNotaEletronicaLista& Notas() const { return FNotas; }
    // The CNPJ digits of the last load.
    const std::string& CnpjEmpresa() const { return FCnpjEmpresa; }

private:
    std::shared_ptr<IZarpelDAOFactory> Dao();
    std::shared_ptr<IZarpelComponentsLog> Log();
    std::string CnpjDaEmpresa();
    // What became of a note: `destino` turns Gravada once it is recorded locally (an error
    // after that leaves it so), JaLocal when the local base held it already; Ignorada on
    // return: a check left it out. A recorded note is then uploaded when `enviarParaQor`.
    enum class Destino { Ignorada, Gravada, JaLocal };
    void ImportarNota(TZarpelModeloNotaEletronica& nota, bool enviarParaQor, Destino& destino);
    void EnviarNota(const TZarpelModeloNotaEletronica& nota, const std::string& xml);

    std::string FBancoERP;
    bool FEnviarParaQor = false;
    TZarpelModeloNotaEletronicaLista FNotas;
    std::string FCnpjEmpresa;
};

// The same as TZarpelServiceImportarNotasERP::New.
std::shared_ptr<IZarpelServiceImportarNotasERP> NewServiceImportarNotasERP();

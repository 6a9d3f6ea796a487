#pragma once
// The sale rebuild: rebuilds in the point-of-sale database the sales of the NFC-e that the local
// database holds as authorised but the point-of-sale system never recorded (step 5), and puts
// the authorised access keys in place of the contingency keys in the point-of-sale sales (the
// second half of step 1). Every point-of-sale read and write goes through the sales repository,
// a new repository object for every call; progress goes to the log line by line.
//
// Each sale is written in one transaction on the point-of-sale connection, rolled back whole
// when any of its steps fails; each contingency-key correction likewise. A repeated run writes
// nothing twice: the payment rows and the change of a sale are written only when the sale has
// no payment row yet, and every other row is looked for before it is written.
//
// Only notes of the production environment become sales: a homologation note is no real sale.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/types.h"
#include "core/encadeavel.h"
#include "platform/datetime.h"
#include "pos/nota_xml.h"
#include "pos/venda_repository.h"

class IZarpelServiceImportarVendasKova {
public:
    virtual ~IZarpelServiceImportarVendasKova() = default;
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelComponents> Components() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> Empresa(std::string_view idEmpresa) = 0;
    virtual std::string IdEmpresa() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> Ambiente(TNFCeAmbiente value) = 0;
    virtual TNFCeAmbiente Ambiente() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> DataInicio(plat::TDateTime value) = 0;
    virtual plat::TDateTime DataInicio() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> DataFim(plat::TDateTime value) = 0;
    virtual plat::TDateTime DataFim() = 0;

    // The authorised production notes of the period that the point-of-sale database lacks
    // (not under their key nor under their number, series and store, and not in an open cash
    // register); kept for ReconstruirVendas, which must run on the same object. Their number.
    virtual int32_t ListarNotasFaltantes() = 0;
    // Rebuilds the sales of the kept notes, and of the control rows of earlier runs whose
    // note this object has parsed. "Processamento concluido." is followed by the counts:
    // "<n> venda(s) reconstruida(s) no Kova, <n> sem caixa identificado, <n> com erro".
    virtual void ReconstruirVendas() = 0;
    // ListarNotasFaltantes, then ReconstruirVendas when it found any.
    virtual void Executar() = 0;
    // The contingency keys of the period's authorised notes replaced by their authorised keys in
    // the point-of-sale sales; the number of notes corrected.
    virtual int32_t CorrigirChavesContingencia() = 0;
};

class TZarpelServiceImportarVendasKova
    : public TZarpelEncadeavel<IZarpelServiceImportarVendasKova, TZarpelServiceImportarVendasKova, TZarpelComComponents,
                               TZarpelComDAO, TZarpelComAmbiente, TZarpelComPeriodo> {
public:
    static std::shared_ptr<IZarpelServiceImportarVendasKova> New();

    std::shared_ptr<IZarpelServiceImportarVendasKova> Empresa(std::string_view idEmpresa) override;
    std::string IdEmpresa() override { return FIdEmpresa; }
    int32_t ListarNotasFaltantes() override;
    void ReconstruirVendas() override;
    void Executar() override;
    int32_t CorrigirChavesContingencia() override;

    // The XML of a note: the stored one, else the note's XML file, else the file of the key in
    // the company's XML folder; empty when none has any. `arquivo`: the file it was read from,
    // empty when it was stored.
    std::string ObterXmlNota(std::string_view chave, std::string& arquivo);
    // The keys kept by the last listing, in order.
    const std::vector<std::string>& ChavesFaltantes() const { return FChavesFaltantes; }

    // The shift of a time of day when the point-of-sale data knows none: 1 before noon, 3 from
    // 18 o'clock on, 2 otherwise.
    static int32_t PeriodoPorHorario(plat::TDateTime data);

private:
    std::shared_ptr<IZarpelDAOKovaVendaRepository> Repositorio();
    std::shared_ptr<IZarpelComponentsLog> Log();
    std::shared_ptr<IZarpelDAOFactory> Dao();
    // Runs `f` in one transaction on the point-of-sale connection: committed when it returns,
    // rolled back whole when it raises.
    template <typename F>
    auto EmTransacao(F&& f) -> decltype(f());

    // True when the sale was rebuilt; false when the note's XML was not read.
    bool ProcessarNota(const std::string& chave, int32_t numeroCaixa, int32_t loja);
    void GravarPagamentos(const TZarpelKovaNotaParseada& nota, const TZarpelModeloKovaIdChaves& ids,
                          int32_t numeroCaixa, int32_t loja, int32_t fechamento, int32_t periodo);
    void GravarItens(const TZarpelModeloKovaVendaBase& venda, const TZarpelKovaNotaParseada& nota);
    void AjustarIcmsProdutos(const TZarpelModeloKovaVendaBase& venda, const TZarpelKovaNotaParseada& nota);

    std::string FIdEmpresa;
    std::vector<std::string> FChavesFaltantes;
    std::map<std::string, std::string> FPathXmlFaltantes;
    std::map<std::string, std::unique_ptr<TZarpelKovaNotaParseada>> FNotasParseadas;
};

// The same as TZarpelServiceImportarVendasKova::New.
std::shared_ptr<IZarpelServiceImportarVendasKova> NewServiceImportarVendasKova();

namespace pos {

// A new identifier in the 36-character form with hyphens, without braces.
std::string NovoGuidSemChaves();

}  // namespace pos

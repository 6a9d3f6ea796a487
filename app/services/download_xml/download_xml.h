#pragma once
// The XML export: the stored XML of every note of a company issued in a period, packed into
// one zip file (a folder per series, files named by access key), with the counters the main
// window shows beside it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"
#include "platform/datetime.h"
#include "platform/money.h"

class IZarpelServiceDownloadXml {
public:
    virtual ~IZarpelServiceDownloadXml() = default;
    virtual std::shared_ptr<IZarpelServiceDownloadXml> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelServiceDownloadXml> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    virtual std::shared_ptr<IZarpelServiceDownloadXml> IdEmpresa(std::string_view value) = 0;
    // Full path of the zip file to write.
    virtual std::shared_ptr<IZarpelServiceDownloadXml> FileName(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceDownloadXml> DataInicio(plat::TDateTime value) = 0;
    virtual std::shared_ptr<IZarpelServiceDownloadXml> DataFim(plat::TDateTime value) = 0;

    // The company's offline notes of the period still waiting or failed, both environments.
    virtual int32_t QuantidadeContingenciasPendentes() = 0;
    // The company's dead messages in both tables. Leaves the shared dead-message object on the
    // cloud table.
    virtual int32_t QuantidadeMensagensMortas() = 0;
    // Total and number of the authorised notes of the last export whose notes were all read;
    // 0 before any export.
    virtual plat::Currency ValorAutorizadas() = 0;
    virtual int32_t QuantidadeAutorizadas() = 0;

    // Runs the export. Nothing reaches the file unless every note was read: the archive is
    // written as the notes are read into a temporary file beside it, renamed over it at the
    // end, so a failure leaves an existing file as it was and no temporary behind. The notes
    // are read a part at a time and their entries compressed on every core, so neither the
    // month nor its archive is ever held in memory. A start after the end raises "Período
    // inválido.".
    // Notes recorded as authorised whose stored XML does not prove their authorisation (read
    // as XML: no protNFe authorising the note's own key, or the Id of another key, as step 1
    // leaves a note found authorised under its access key without the authority's XML) go into
    // the archive all the same, under their names; the export then ends with a line that counts
    // them and one indented line naming each ("  nota <number> (<key>): <why>"), so that nobody
    // takes them for authorised XML.
    virtual void Executar() = 0;
    // How many notes of the last export went into the archive that way; 0 before any export.
    virtual int32_t QuantidadeSemXmlAutorizado() = 0;
    // What the window says once the last export's file is saved: "Arquivo salvo com sucesso.",
    // followed, when notes went into it without their authorised XML, by a line with how many
    // and that the log names them.
    virtual std::string MensagemArquivoSalvo() = 0;
};

class TZarpelServiceDownloadXml
    : public TZarpelEncadeavel<IZarpelServiceDownloadXml, TZarpelServiceDownloadXml, TZarpelComComponents,
                               TZarpelComDAO, TZarpelComIdEmpresa, TZarpelComPeriodo> {
public:
    static std::shared_ptr<IZarpelServiceDownloadXml> New();

    std::shared_ptr<IZarpelServiceDownloadXml> FileName(std::string_view value) override;
    int32_t QuantidadeContingenciasPendentes() override;
    int32_t QuantidadeMensagensMortas() override;
    plat::Currency ValorAutorizadas() override;
    int32_t QuantidadeAutorizadas() override;
    void Executar() override;
    int32_t QuantidadeSemXmlAutorizado() override;
    std::string MensagemArquivoSalvo() override;

    // The entry name of a note: "<series>/<key>.xml", the series trimmed or "SemSerie" when
    // blank. Each part becomes one plain name: separators, colons and control characters turn
    // into "_", and "." or ".." into underscores, so no entry can leave its folder.
    static std::string NomeEntrada(const TZarpelModeloNotaEletronica& nota);
    // How many notes the export reads from the database at a time.
    static constexpr int32_t kNotasPorParte = 5000;

private:
    std::shared_ptr<IZarpelDAOFactory> Dao() const;
    std::shared_ptr<IZarpelComponentsLog> Log() const;

    // The authorised notes of the last export: how many, and their total in ten-thousandths
    // (added in note order, each sum brought to the nearest ten-thousandth).
    int32_t FQuantidadeAutorizadas = 0;
    int64_t FValorAutorizadas = 0;
    int32_t FQuantidadeSemXmlAutorizado = 0;
    std::string FFileName;
};

// The same as TZarpelServiceDownloadXml::New.
std::shared_ptr<IZarpelServiceDownloadXml> NewServiceDownloadXml();

// The export's period as picked, checked before any database work: a start or an end in a year
// after the current one (plat::Clock) or a start after the end raises "Período inválido.";
// more than 31 whole days between them raises "Período não pode ser maior que 1 mês.". The
// bound follows the clock, so the current year always exports and the check never expires.
void ValidarPeriodoDownloadXml(plat::TDateTime inicio, plat::TDateTime fim);

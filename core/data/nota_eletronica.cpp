/*
 * Reads and writes one company's electronic notes in nfce_notaeletronica and reads their XML from
 * nfce_notaeletronica_content. Each method writes its statement on the shared Query() and binds
 * the company FIdEmpresa, most through ParamsPeriodo together with the period. Rows become notes
 * through NotaDasColunas, fed either by DataSetToEntity or, in the SQLite walk, by column indexes
 * found once per statement. Percorrer hands a period's notes to a callback in parts ordered by
 * number and key, so no part has to hold the whole period.
 */
#include "core/data/nota_eletronica.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/data/xml_content.h"

#include "platform/base64.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"

namespace app::data {

std::string DecodificarXmlContent(std::string_view xmlContent64) {
    // The stored bytes are the XML's UTF-8 and stay so: reading them as 8-bit text in another
    // code page would encode every accent a second time when the XML is stored again.
    return XmlComoGuardado(plat::Base64Decode(xmlContent64));
}

std::string CodificarXmlContent(std::string_view xml) { return plat::Base64EncodeLines(xml, 76); }

}  // namespace app::data

namespace {

// The note's columns by the names the statements select them under (found without folding
// letter case); the first kObrigatorias are in every statement, the others in some.
constexpr std::array<std::string_view, 15> kColunasDaNota = {
    "idEmpresa", "rp", "serie", "chaveEletronica", "chaveContingencia", "pathXml", "pathXmlEnvio", "numeroNota",
    "valorTotal", "dataEmissao", "situacao", "ambiente", "pathXmlContingencia", "protocolo", "formaEmissao"};
// Indexes 0 to 11 (idEmpresa to ambiente) are required, and every listing selects those twelve;
// indexes 12 to 14 are optional and filled only when the statement has them.
constexpr std::size_t kObrigatorias = 12;

// Only builds the error for a required column the row lacks; the caller throws it.
plat::db::EDatabaseError SemCampo(std::string_view nome) {
    return plat::db::EDatabaseError(plat::Format("Campo '%s' não encontrado no resultado.", std::string(nome)));
}

// A note from one row: `campo(i)` gives the column kColunasDaNota[i] of the row (raising for a
// required one the statement lacks), nothing for an optional one it lacks.
template <typename Campo>
TZarpelModeloNotaEletronica NotaDasColunas(Campo campo) {
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(campo(0)->AsString())
        .NumeroRP(campo(1)->AsString())
        .Serie(campo(2)->AsString())
        .ChaveEletronica(campo(3)->AsString())
        .ChaveContingencia(campo(4)->AsString())
        .PathXml(campo(5)->AsString())
        .PathXmlEnvio(campo(6)->AsString())
        .NumeroNota(campo(7)->AsFloat())
        .ValorTotal(campo(8)->AsFloat())
        .DataEmissao(campo(9)->AsDateTime());
    // The situation starts at snEmAberto and is then filled by TextoParaSituacao from the column's
    // text.
    TNFCeSituacaoNotaEletronica situacao = snEmAberto;
    TextoParaSituacao(campo(10)->AsString(), situacao);
    nota.Situacao(situacao).Ambiente(TextoParaAmbiente(campo(11)->AsString()));
    // A missing optional column leaves that member as the model holds it, so notes from statements
    // without these columns still build.
    if (auto f = campo(12)) nota.PathXmlContingencia(f->AsString());
    if (auto f = campo(13)) nota.Protocolo(f->AsString());
    if (auto f = campo(14)) nota.FormaEmissao(f->AsString());
    return nota;
}

}  // namespace

std::shared_ptr<IZarpelDAONotaEletronica> TZarpelDAONotaEletronica::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAONotaEletronica>(std::move(components));
}

// Binds :idEmpresa, :dataInicio and :dataFim, so the statement on Query() must name all three. The
// end bound is computed for the connection's kind of database.
void TZarpelDAONotaEletronica::ParamsPeriodo(plat::TDateTime inicio, plat::TDateTime fim) {
    Query()
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamDateTime("dataInicio", app::data::InicioDoPeriodo(inicio))
        .ParamDateTime("dataFim", app::data::FimDoPeriodo(fim, Query().GetConnection()->Kind()));
}

// Leaves the statement open, without an order, and returns Query() so that the caller can append
// its own order and run it.
plat::db::Query& TZarpelDAONotaEletronica::AutorizadasDoPeriodo(plat::TDateTime inicio, plat::TDateTime fim) {
    Query()
        .Add("select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,")
        .Add("  ambiente, chaveContingencia, pathXml, pathXmlEnvio")
        .Add("from nfce_notaeletronica")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and situacao = 'AUTORIZADA'")
        .Add("and dataEmissao >= :dataInicio")
        .Add("and dataEmissao <= :dataFim");
    ParamsPeriodo(inicio, fim);
    return Query();
}

TZarpelModeloNotaEletronicaLista TZarpelDAONotaEletronica::ListarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) {
    Query()
        .Add("select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,")
        .Add("  ambiente, chaveContingencia, pathXml, pathXmlEnvio")
        .Add("from nfce_notaeletronica")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and dataEmissao >= :dataInicio")
        .Add("and dataEmissao <= :dataFim")
        .Add("order by numeroNota");
    ParamsPeriodo(inicio, fim);
    return OpenList();
}

// The count is read back by its alias Quantidade.
int32_t TZarpelDAONotaEletronica::ContarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) {
    Query()
        .Add("select count(*) as Quantidade")
        .Add("from nfce_notaeletronica")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and dataEmissao >= :dataInicio")
        .Add("and dataEmissao <= :dataFim");
    ParamsPeriodo(inicio, fim);
    return Query().Open()->FieldByName("Quantidade").AsInteger();
}

void TZarpelDAONotaEletronica::PercorrerPeriodo(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                                                const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) {
    Percorrer(inicio, fim, porParte, false, cada);
}

void TZarpelDAONotaEletronica::PercorrerAutorizadas(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                                                    const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) {
    Percorrer(inicio, fim, porParte, true, cada);
}

void TZarpelDAONotaEletronica::Percorrer(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                                         bool soAutorizadas,
                                         const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) {
    // Streaming applies only to the authorised walk on SQLite; every other case takes the paged
    // loop below.
    if (soAutorizadas && Sqlite()) {
        // SQLite hands the rows as it reads them: one statement, one note held at a time,
        // instead of a scan and a sort of the whole period for every part
        AutorizadasDoPeriodo(inicio, fim).Add("order by coalesce(numeroNota, 0), coalesce(chaveEletronica, '')");
        // Each column's index is looked up once, in the first callback, and then reused for every
        // row. A column the result lacks comes back from IndexOf as an index that FindField does
        // not resolve.
        std::array<int, kColunasDaNota.size()> colunas{};
        Query().Each(
            [&](const plat::db::ResultColumns& c) {
                for (std::size_t i = 0; i < colunas.size(); ++i) colunas[i] = c.IndexOf(kColunasDaNota[i]);
            },
            [&](const plat::db::Row& r) {
                cada(NotaDasColunas([&](std::size_t i) {
                    std::optional<plat::db::Field> campo = r.FindField(colunas[i]);
                    // A missing required column aborts the walk with SemCampo, but only after the
                    // notes before that row have been given.
                    if (!campo && i < kObrigatorias) throw SemCampo(kColunasDaNota[i]);
                    return campo;
                }));
            });
        return;
    }
    // Each part starts at the last note given (number, then key; a missing one read as 0 or
    // empty, as the note holds it), the notes of that very number and key included: rows may
    // repeat both, and the ones already given are skipped by count.
    porParte = std::max<int32_t>(porParte, 1);
    bool depois = false;
    double numero = 0;
    std::string chave;
    int32_t dadas = 0;  // notes already given with that number and key
    while (true) {
        // The limit grows with the number of rows already given for the last number and key, so a
        // run of repeats longer than porParte still moves on. Example with porParte 2 and rows
        // (1,a),(2,b),(2,b),(3,c): part one gets (1,a),(2,b) and leaves dadas 1. Part two has a
        // limit of 3, skips one (2,b), gives (2,b),(3,c), and leaves dadas 1. Part three returns
        // only (3,c), which is skipped; 1 < 3 ends the walk.
        const int32_t limite = porParte + dadas;
        // SQL Server takes the row cap as top in the select, while SQLite takes it as limit after
        // the order.
        if (Sqlite())
            Query().Add("select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,");
        else
            Query().AddFormat(
                "select top %d idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,",
                limite);
        Query()
            .Add("  ambiente, chaveContingencia, pathXml, pathXmlEnvio")
            .Add("from nfce_notaeletronica")
            .Add("where idEmpresa = :idEmpresa");
        if (soAutorizadas) Query().Add("and situacao = 'AUTORIZADA'");
        Query().Add("and dataEmissao >= :dataInicio").Add("and dataEmissao <= :dataFim");
        // The bound uses >= on the key, so rows that repeat the last number and key come back
        // again and are skipped by count below.
        if (depois)
            Query()
                .Add("and (coalesce(numeroNota, 0) > :numeroNota")
                .Add("  or (coalesce(numeroNota, 0) = :numeroNota and coalesce(chaveEletronica, '') >= :chaveEletronica))");
        // The order must match the bound's comparison exactly; otherwise rows could fall between
        // parts or be given twice.
        Query().Add("order by coalesce(numeroNota, 0), coalesce(chaveEletronica, '')");
        if (Sqlite()) Query().AddFormat("limit %d", limite);
        ParamsPeriodo(inicio, fim);
        if (depois) Query().ParamFloat("numeroNota", numero).ParamText("chaveEletronica", chave);
        const TZarpelModeloNotaEletronicaLista parte = OpenList();

        std::size_t i = 0;
        // Ties sort first under the bound, so skipping stops at the first row that differs or once
        // dadas rows have been passed.
        while (depois && i < parte.size() && static_cast<int32_t>(i) < dadas && parte[i].NumeroNota() == numero &&
               parte[i].ChaveEletronica() == chave)
            ++i;
        for (; i < parte.size(); ++i) {
            const TZarpelModeloNotaEletronica& nota = parte[i];
            cada(nota);
            if (depois && nota.NumeroNota() == numero && nota.ChaveEletronica() == chave) {
                ++dadas;
            } else {
                depois = true;
                numero = nota.NumeroNota();
                chave = nota.ChaveEletronica();
                dadas = 1;
            }
        }
        // A part shorter than its limit means no rows remain. A full part always triggers one more
        // query, even if that query then returns only rows already given.
        if (static_cast<int32_t>(parte.size()) < limite) return;
    }
}

// Selects protocolo in addition to the usual columns, and counts a contingency key only when it is
// neither null nor empty.
TZarpelModeloNotaEletronicaLista TZarpelDAONotaEletronica::ListarAutorizadasComContingencia(plat::TDateTime inicio,
                                                                                           plat::TDateTime fim) {
    Query()
        .Add("select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,")
        .Add("  ambiente, chaveContingencia, pathXml, pathXmlEnvio, protocolo")
        .Add("from nfce_notaeletronica")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and situacao = 'AUTORIZADA'")
        .Add("and chaveContingencia is not null")
        .Add("and chaveContingencia <> ''")
        .Add("and dataEmissao >= :dataInicio")
        .Add("and dataEmissao <= :dataFim")
        .Add("order by numeroNota");
    ParamsPeriodo(inicio, fim);
    return OpenList();
}

TZarpelModeloNotaEletronicaLista TZarpelDAONotaEletronica::ListarAutorizadas(plat::TDateTime inicio,
                                                                            plat::TDateTime fim) {
    AutorizadasDoPeriodo(inicio, fim).Add("order by numeroNota");
    return OpenList();
}

// Lists the offline notes of one environment that are still in contingency or in error, in the
// period, ordered by number.
TZarpelModeloNotaEletronicaLista TZarpelDAONotaEletronica::ListarContingenciasPendentes(TNFCeAmbiente ambiente,
                                                                                       plat::TDateTime inicio,
                                                                                       plat::TDateTime fim) {
    Query()
        .Add("select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,")
        .Add("  ambiente, chaveContingencia, pathXml, pathXmlEnvio, pathXmlContingencia, protocolo")
        .Add("from nfce_notaeletronica")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and ambiente = :ambiente")
        .Add("and formaEmissao = 'OFFLINE'")
        .Add("and situacao in ('CONTINGENCIA', 'ERRO')")
        .Add("and dataEmissao >= :dataInicio")
        .Add("and dataEmissao <= :dataFim")
        .Add("order by numeroNota");
    ParamsPeriodo(inicio, fim);
    Query().ParamText("ambiente", AmbienteParaTexto(ambiente));
    return OpenList();
}

// Finds the note by the key it was recorded under (chaveRegistro) and moves it to chaveAutorizada.
// An empty protocolo or pathXml becomes null through nullif, so coalesce keeps the stored value.
// The error and its date are cleared.
void TZarpelDAONotaEletronica::MarcarAutorizada(std::string_view chaveRegistro, std::string_view chaveAutorizada,
                                                std::string_view pathXml, std::string_view protocolo,
                                                int32_t status) {
    Query()
        .Add("update nfce_notaeletronica")
        .Add("set situacao = :situacao, status = :status, chaveEletronica = :chaveAutorizada,")
        .Add("  protocolo = coalesce(nullif(:protocolo, ''), protocolo),")
        .Add("  pathXml = coalesce(nullif(:pathXml, ''), pathXml),")
        .Add("  erro = null, dataErro = null")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and chaveEletronica = :chaveRegistro")
        .ParamText("situacao", SituacaoParaTexto(snAutorizada))
        .ParamInteger("status", status)
        .ParamText("chaveAutorizada", chaveAutorizada)
        .ParamText("protocolo", protocolo)
        .ParamText("pathXml", pathXml)
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("chaveRegistro", chaveRegistro);
    Query().ExecSQL();
}

// The row gets a new GUID as id and integrado 0. The company comes from the note rather than from
// FIdEmpresa. Columns not listed, such as chaveContingencia, are left to the table's defaults.
void TZarpelDAONotaEletronica::Inserir(const TZarpelModeloNotaEletronica& nota) {
    Query()
        .Add("insert into nfce_notaeletronica (")
        .Add("  id, idEmpresa, ambiente, rp, serie, numeroNota, dataEmissao, valorTotal,")
        .Add("  formaEmissao, situacao, chaveEletronica, status, protocolo, pathXml, integrado)")
        .Add("values (")
        .Add("  :id, :idEmpresa, :ambiente, :rp, :serie, :numeroNota, :dataEmissao, :valorTotal,")
        .Add("  :formaEmissao, :situacao, :chaveEletronica, :status, :protocolo, :pathXml, 0)")
        .ParamText("id", plat::NewGuidText())
        .ParamText("idEmpresa", IdParaBanco(nota.IdEmpresa()))
        .ParamText("ambiente", AmbienteParaTexto(nota.Ambiente()))
        .ParamText("rp", nota.NumeroRP())
        .ParamText("serie", nota.Serie())
        .ParamFloat("numeroNota", nota.NumeroNota())
        .ParamDateTime("dataEmissao", nota.DataEmissao())
        .ParamFloat("valorTotal", nota.ValorTotal())
        .ParamText("formaEmissao", nota.FormaEmissao())
        .ParamText("situacao", SituacaoParaTexto(nota.Situacao()))
        .ParamText("chaveEletronica", nota.ChaveEletronica())
        .ParamInteger("status", nota.Status())
        .ParamText("protocolo", nota.Protocolo())
        .ParamText("pathXml", nota.PathXml());
    Query().ExecSQL();
}

// Only whether a row exists matters, so at most one row is asked for, using each dialect's own
// cap.
bool TZarpelDAONotaEletronica::Existe(std::string_view chave) {
    if (Sqlite()) {
        Query()
            .Add("select 1 as Achou from nfce_notaeletronica")
            .Add("where idEmpresa = :idEmpresa")
            .Add("  and chaveEletronica = :chaveEletronica")
            .Add("limit 1");
    } else {
        Query()
            .Add("select top 1 1 as Achou from nfce_notaeletronica")
            .Add("where idEmpresa = :idEmpresa")
            .Add("  and chaveEletronica = :chaveEletronica");
    }
    Query().ParamText("idEmpresa", IdParaBanco(FIdEmpresa)).ParamText("chaveEletronica", chave);
    return !Query().Open()->Eof();
}

// Reads the content table rather than the note table. When the key has no row, the result is an
// empty string, not an error.
std::string TZarpelDAONotaEletronica::XmlContent(std::string_view chave) {
    Query()
        .Add("select xmlContent64 from nfce_notaeletronica_content")
        .Add("where idEmpresa = :idEmpresa")
        .Add("and chaveEletronica = :chaveEletronica")
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("chaveEletronica", chave);
    const auto dataSet = Query().Open();
    if (dataSet->Eof()) return std::string();
    return app::data::DecodificarXmlContent(dataSet->FieldByName("xmlContent64").AsString());
}

// A text that plat::Trim leaves empty counts as no XML. Otherwise the text is returned untrimmed.
std::optional<std::string> TZarpelDAONotaEletronica::XmlContentStream(std::string_view chave) {
    std::string xml = XmlContent(chave);
    if (plat::Trim(xml).empty()) return std::nullopt;
    return xml;
}

// Required columns go through FieldByName and optional ones through FindField, so a data set
// without the optional columns still yields a note.
std::optional<TZarpelModeloNotaEletronica> TZarpelDAONotaEletronica::DataSetToEntity(const plat::db::DataSet& ds) {
    if (ds.Eof()) return std::nullopt;
    return NotaDasColunas([&](std::size_t i) -> std::optional<plat::db::Field> {
        if (i < kObrigatorias) return ds.FieldByName(kColunasDaNota[i]);
        return ds.FindField(kColunasDaNota[i]);
    });
}

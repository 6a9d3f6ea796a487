/*
 * Stores one company's XML of a note in nfce_notaeletronica_content, keyed on company and
 * electronic key. Saving again for the same key replaces the content, series, number and RP.
 * SQLite uses on conflict and other databases use MERGE, with the same parameters bound to both.
 */
#include "core/data/nota_eletronica_content.h"

#include "core/data/nota_eletronica.h"
#include "platform/text.h"

std::shared_ptr<IZarpelDAONotaEletronicaContent> TZarpelDAONotaEletronicaContent::New(
    std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAONotaEletronicaContent>(std::move(components));
}

void TZarpelDAONotaEletronicaContent::Salvar(const TZarpelModeloNotaEletronica& nota, std::string_view chave,
                                             std::string_view xml) {
    if (Sqlite()) {
        Query()
            .Add("insert into nfce_notaeletronica_content (idEmpresa, serie, numeroNota, rp, chaveEletronica, xmlContent64)")
            .Add("  values (:idEmpresa, :serie, :numeroNota, :rp, :chaveEletronica, :xmlContent64)")
            .Add("on conflict (idEmpresa, chaveEletronica) do update set xmlContent64 = excluded.xmlContent64,")
            .Add("  serie = excluded.serie, numeroNota = excluded.numeroNota, rp = excluded.rp");
    } else {
        Query()
            .Add("MERGE INTO nfce_notaeletronica_content AS target")
            .Add("USING (SELECT :idEmpresa AS idEmpresa, :chaveEletronica AS chaveEletronica) AS source")
            .Add("ON target.idEmpresa = source.idEmpresa AND target.chaveEletronica = source.chaveEletronica")
            .Add("WHEN MATCHED THEN UPDATE SET xmlContent64 = :xmlContent64, serie = :serie,")
            .Add("  numeroNota = :numeroNota, rp = :rp")
            .Add("WHEN NOT MATCHED THEN INSERT (idEmpresa, serie, numeroNota, rp, chaveEletronica, xmlContent64)")
            .Add("  VALUES (:idEmpresa, :serie, :numeroNota, :rp, :chaveEletronica, :xmlContent64);");
    }
    // Without an RP number of its own, the note goes by its numeric code (key positions 36-43).
    const std::string rp =
        plat::Trim(nota.NumeroRP()).empty() ? std::string(chave.substr(std::min<std::size_t>(35, chave.size()), 8))
                                            : nota.NumeroRP();
    // The company comes from FIdEmpresa, not from the note. The XML is bound as a memo in its
    // Base64 stored form.
    Query()
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("serie", nota.Serie())
        .ParamFloat("numeroNota", nota.NumeroNota())
        .ParamText("rp", rp)
        .ParamText("chaveEletronica", chave)
        .ParamMemo("xmlContent64", app::data::CodificarXmlContent(xml));
    Query().ExecSQL();
}

/*
 * Lists the NFC-e notes in the ERP's sale-custody table that the local database lacks for a
 * company, and fetches a note's XML from there. Banco sets the database name. Each statement
 * starts with Tabela, which checks that name and, on SQLite, attaches the ERP file, so Banco must
 * come before ListarAusentes or Xml. The company id given through the chain filters the local
 * notes and goes into every entity.
 */
#include "core/data/erp.h"

#include "core/connection.h"
#include "platform/format.h"
#include "platform/text.h"

std::shared_ptr<IZarpelDAOERP> TZarpelDAOERP::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOERP>(std::move(components));
}

std::shared_ptr<IZarpelDAOERP> TZarpelDAOERP::Banco(std::string_view banco) {
    // A blank name is kept empty, so the next Tabela raises.
    return Definir(FBanco, plat::Trim(banco));
}

std::string TZarpelDAOERP::Tabela() {
    if (FBanco.empty()) throw plat::Exception("Banco do ERP não informado.");
    // The name goes into the SQL text: nothing but a plain name may pass.
    if (!app::NomeDeBancoValido(FBanco)) throw plat::Exception(plat::Format("Nome de banco inválido: %s", FBanco));
    // An attached SQLite database has no dbo schema, so the name takes only the table.
    if (Sqlite()) {
        AnexarSqlite();
        return plat::Format("[%s].%s", FBanco, "SaleCustody");
    }
    return plat::Format("[%s].dbo.%s", FBanco, "SaleCustody");
}

void TZarpelDAOERP::AnexarSqlite() {
    // An attachment lasts as long as the link: look again before every statement.
    Query().Add("select name from pragma_database_list");
    const auto anexos = Query().Open();
    bool presente = false, anteriorPresente = false;
    for (anexos->First(); !anexos->Eof(); anexos->Next()) {
        const std::string nome = anexos->FieldByName("name").AsString();
        if (plat::SameText(nome, FBanco)) presente = true;
        if (!anexado_.empty() && plat::SameText(nome, anexado_)) anteriorPresente = true;
    }
    if (presente) return;
    // One ERP database at a time, so that changing names does not pile up attachments.
    if (anteriorPresente) {
        // The former database is detached only while present; a reopened link has already lost it.
        Query().Add("detach database :banco").ParamText("banco", anexado_);
        Query().ExecSQL();
    }
    // Cleared before attaching, so a failed attach leaves no stale name; it is set again only on
    // success.
    anexado_.clear();
    const std::string arquivo = app::ExistingSqliteDatabaseFile(FBanco);
    Query().Add("attach database :arquivo as :banco").ParamText("arquivo", arquivo).ParamText("banco", FBanco);
    try {
        Query().ExecSQL();
    } catch (const plat::db::EDatabaseError& e) {
        // the driver's text alone: the connection names the local database, not this file
        throw e.WithMessage(plat::Format("Não foi possível abrir o banco do ERP \"%s\" (arquivo %s): %s", FBanco, arquivo,
                                         e.DriverText()));
    }
    anexado_ = FBanco;
}

TZarpelModeloNotaEletronicaLista TZarpelDAOERP::ListarAusentes(TNFCeAmbiente ambiente, std::string_view cnpj,
                                                              plat::TDateTime inicio, plat::TDateTime fim) {
    // Tabela runs first because on SQLite it runs its own statements on this same query, which
    // would mix into a half-built text.
    const std::string tabela = Tabela();
    // Positions 21–22 of the access key hold the model (65, NFC-e) and positions 7–20 hold the
    // issuer CNPJ. Rows sharing a key collapse into one, with the earliest date, and with Canceled
    // or Unused set if any of the rows has them.
    Query()
        .Add("select c.SefazKey,")
        .Add("  max(c.SerieNote) as SerieNote,")
        .Add("  max(c.NumberNote) as NumberNote,")
        .Add("  min(c.IssuanceDate) as IssuanceDate,")
        .Add("  max(c.ValueNote) as ValueNote,")
        .Add("  max(c.SefazProtocol) as SefazProtocol,")
        .Add("  max(cast(c.Canceled as int)) as Canceled,")
        .Add("  max(cast(c.Unused as int)) as Unused")
        .AddFormat("from %s c", tabela)
        .Add("where substring(c.SefazKey, 21, 2) = '65'")
        .Add("and substring(c.SefazKey, 7, 14) = :cnpj")
        .Add("and c.IssuanceDate >= :dataInicio")
        .Add("and c.IssuanceDate <= :dataFim")
        .Add("and not exists (")
        .Add("  select 1 from nfce_notaeletronica n")
        .Add("  where n.chaveEletronica = c.SefazKey")
        .Add("  and n.idEmpresa = :idEmpresa")
        .Add("  and n.ambiente = :ambiente)")
        .Add("group by c.SefazKey")
        .Add("order by max(c.NumberNote)")
        .ParamText("cnpj", cnpj)
        .ParamDateTime("dataInicio", app::data::InicioDoPeriodo(inicio))
        .ParamDateTime("dataFim", app::data::FimDoPeriodo(fim, Query().GetConnection()->Kind()))
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("ambiente", AmbienteParaTexto(ambiente));
    return OpenList();
}

std::string TZarpelDAOERP::Xml(std::string_view chave) {
    const std::string tabela = Tabela();
    // Only XML holding an nfeProc element counts, highest NumberNote first; SQLite uses limit
    // where SQL Server uses top.
    if (Sqlite()) {
        Query()
            .AddFormat("select Xml from %s", tabela)
            .Add("where SefazKey = :chaveEletronica")
            .Add("and Xml like '%<nfeProc%'")
            .Add("order by NumberNote desc")
            .Add("limit 1");
    } else {
        Query()
            .AddFormat("select top 1 Xml from %s", tabela)
            .Add("where SefazKey = :chaveEletronica")
            .Add("and Xml like '%<nfeProc%'")
            .Add("order by NumberNote desc");
    }
    Query().ParamText("chaveEletronica", chave);
    const auto dataSet = Query().Open();
    // No matching row gives an empty string.
    return dataSet->Eof() ? std::string() : dataSet->FieldByName("Xml").AsString();
}

std::optional<TZarpelModeloNotaEletronica> TZarpelDAOERP::DataSetToEntity(const plat::db::DataSet& ds) {
    if (ds.Eof()) return std::nullopt;
    TZarpelModeloNotaEletronica nota;
    // The company comes from the object, not the row; Canceled and Unused arrive as 0 or 1 from
    // the max over int.
    nota.IdEmpresa(FIdEmpresa)
        .ChaveEletronica(ds.FieldByName("SefazKey").AsString())
        .Serie(ds.FieldByName("SerieNote").AsString())
        .NumeroNota(ds.FieldByName("NumberNote").AsFloat())
        .DataEmissao(ds.FieldByName("IssuanceDate").AsDateTime())
        .ValorTotal(ds.FieldByName("ValueNote").AsFloat())
        .Protocolo(ds.FieldByName("SefazProtocol").AsString())
        .Cancelada(ds.FieldByName("Canceled").AsInteger() == 1)
        .Inutilizada(ds.FieldByName("Unused").AsInteger() == 1);
    return nota;
}

/*
 * Reads companies from velquarine_empresa on the DAO's shared query. Listar takes four columns for
 * every row and Buscar takes every column for one id. DataSetToEntity tells the two results apart
 * by whether UF is present.
 */
#include "core/data/empresa.h"

#include "platform/guid.h"

std::shared_ptr<IZarpelDAOEmpresa> TZarpelDAOEmpresa::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOEmpresa>(std::move(components));
}

TZarpelModeloEmpresaLista TZarpelDAOEmpresa::Listar() {
    Query().Add("select id, nome, nomeFantasia, numDocumento from velquarine_empresa");
    return OpenList();
}

std::optional<TZarpelModeloEmpresa> TZarpelDAOEmpresa::Buscar(std::string_view id) {
    // On SQLite the id is brought to the stored lower-case, brace-free form; no row gives nothing
    // through DataSetToEntity's Eof check.
    Query()
        .Add("select id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF, CscHomId, CscHomCodigo,")
        .Add("  CscProdId, CscProdCodigo, CertificadoSenha")
        .Add("from velquarine_empresa")
        .Add("where id = :id")
        .ParamText("id", IdParaBanco(id));
    return OpenEntity();
}

std::optional<TZarpelModeloEmpresa> TZarpelDAOEmpresa::DataSetToEntity(const plat::db::DataSet& ds) {
    if (ds.Eof()) return std::nullopt;
    TZarpelModeloEmpresa empresa;
    // The id is normalized here too, so both databases hand back ids in one form.
    empresa.Id(plat::NormalizeCompanyId(ds.FieldByName("id").AsString()))
        .Nome(ds.FieldByName("nome").AsString())
        .NomeFantasia(ds.FieldByName("nomeFantasia").AsString())
        .NumDocumento(ds.FieldByName("numDocumento").AsString());
    // Listar's result has no UF, so its entities keep these fields at their defaults.
    if (ds.FieldExists("UF")) {
        empresa.InscricaoEstadual(ds.FieldByName("inscricaoEstadual").AsString())
            .UF(ds.FieldByName("UF").AsString())
            .CscHomId(ds.FieldByName("CscHomId").AsString())
            .CscHomCodigo(ds.FieldByName("CscHomCodigo").AsString())
            .CscProdId(ds.FieldByName("CscProdId").AsString())
            .CscProdCodigo(ds.FieldByName("CscProdCodigo").AsString())
            .CertificadoSenha(ds.FieldByName("CertificadoSenha").AsString());
    }
    return empresa;
}

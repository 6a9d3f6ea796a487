#pragma once
// The company registry's operations (the "Brasil" family): company and certificate, system
// users, accounts and account logs, and the tax and product registers. Every request
// carries the façade's NFS-e environment (the registry has none of its own) and the bearer
// token.
//
// Arguments: "id" (a company, register or account id given by the caller), "corpo" (a
// model's JSON text, or for the compact bodies its JSON array), "idConta" (an account id in
// the general number form), "motivo", the account listing's filters (dates "yyyy-MM-dd" or
// empty, situations joined by ",", "integrado" "true"/"false" or empty, "id"), "integrado"
// ("true"/"false"), "inicial" and "final" (the log listing's dates), "ncm", "cest", "nbs",
// "dataAlteracaoInicio" and "excluido" ("true" or empty).
#include <vector>

#include "cloudclient/operation.h"

namespace vq::brasil {

// Company and certificate: their addresses never read the façade's company id.
extern const Operation EmpresaIncluir;
extern const Operation EmpresaAlterar;
extern const Operation EmpresaConsultar;
extern const Operation EmpresaInfoCertificado;
extern const Operation EmpresaEnviarCertificado;
extern const Operation EmpresaEnviarLogoTipo;
extern const Operation EmpresaListAll;
extern const Operation EmpresaListNFSe;

// System users; a "Gravar" answered 404 is tried once more under "vqmanager".
extern const Operation UsuarioSistemaGravar;
extern const Operation UsuarioSistemaGravarVqManager;
extern const Operation UsuarioSistemaListarEmpresas;

// Accounts and account logs.
extern const Operation ContaIncluir;
extern const Operation ContaAlterar;
extern const Operation ContaExcluir;
extern const Operation ContaCancelar;
extern const Operation ContaBloquear;
extern const Operation ContaFindId;
extern const Operation ContaFind;
extern const Operation ContaEmitir;
extern const Operation ContaEmitirNFCe;
extern const Operation ContaEmitirNFe;
extern const Operation ContaIntegrarIds;
extern const Operation ContaIntegrarRPSerie;
extern const Operation ContaList;
extern const Operation ContaLogList;
extern const Operation ContaLogListOle;
extern const Operation ContaLogExcluir;

// Tax and product registers.
extern const Operation ImpostoIncluir;
extern const Operation ImpostoAlterar;
extern const Operation ImpostoBuscar;
extern const Operation ImpostoExcluir;
extern const Operation ImpostoListar;
extern const Operation ItemIncluir;
extern const Operation ItemAlterar;
extern const Operation ItemBuscar;
extern const Operation ItemExcluir;
extern const Operation ItemListar;
extern const Operation TipoDebCredIncluir;
extern const Operation TipoDebCredAlterar;
extern const Operation TipoDebCredBuscar;
extern const Operation TipoDebCredExcluir;
extern const Operation TipoDebCredListar;
extern const Operation ProdutoParametrosBuscar;
extern const Operation RegraFiscalIncluir;
extern const Operation RegraFiscalAlterar;
extern const Operation RegraFiscalBuscar;
extern const Operation RegraFiscalBuscarPorId;
extern const Operation RegraFiscalExcluir;
extern const Operation RegraFiscalExcluirPorId;
extern const Operation RegraFiscalListar;
extern const Operation RegraFiscalListarRegraPorNCM;

std::vector<const Operation*> All();

}  // namespace vq::brasil

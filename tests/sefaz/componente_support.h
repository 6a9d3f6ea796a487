#pragma once
// What the component tests share: an NF-e component set up the way the program sets it
// up (NFC-e, layout 4.00, OpenSSL and libxml2, the test company's certificate, the
// official schema set), optionally pointed at a loopback tax authority.
#include <memory>
#include <string>

#include "fakes/process.h"
#include "fakes/sefaz_autorizadora.h"
#include "fakes/test_pki.h"
#include "platform/ini.h"
#include "sefaz/component/nfe_componente.h"

namespace comptest {

inline const std::string kSchemaFolder = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/";

// Homologation, state SP, a roomy time-out (TLS under the sanitizers on a busy machine
// is slow; the time-out tests set their own). With `sefaz`, the services table is the
// authority's sections for SP in homologation.
inline std::unique_ptr<TIbiraNFe> NovoComponente(const fakes::SefazAutorizadora* sefaz = nullptr,
                                                 const fakes::IssuedCert* cert = nullptr) {
    auto nfe = std::make_unique<TIbiraNFe>();
    const fakes::IssuedCert& c = cert ? *cert : fakes::TestPki::Shared().Company();
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().SSLLib(TSSLLib::libOpenSSL);
    conf.Geral().ModeloDF(TpcnModeloDF::moNFCe).VersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().Salvar(false);
    conf.Arquivos().Salvar(false);
    conf.Arquivos().PathSchemas(kSchemaFolder);
    conf.WebServices().UF("SP");
    conf.WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);
    conf.WebServices().TimeOut(60000);
    conf.Certificados().ArquivoPFX(c.pfx);
    conf.Certificados().Senha(c.password);
    if (sefaz) conf.WebServices().Params(plat::SplitLines(sefaz->SecaoTabelaServicos("SP", 'H')));
    return nfe;
}

}  // namespace comptest

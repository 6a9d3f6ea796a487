/*
 * Wraps three cloud calls. Each runs one operation from the client's table groups and parses the
 * answer's JSON into the matching model. Errors from the call or the parse reach the caller as
 * raised.
 */
#include "app/services/comum/chamadas_qor.h"

#include "cloudclient/groups.h"
#include "cloudclient/json/json_modelo.h"
#include "cloudclient/tables/brasil.h"
#include "cloudclient/tables/nfce.h"
#include "platform/base64.h"

namespace app::qor {

vq::TVelquarineModeloEmpresa ConsultarEmpresa(TVelquarineClient& client, std::string_view idEmpresa) {
    // The company id travels as the "id" parameter, and an answer that is not a company model
    // raises while parsing.
    const vq::Outcome r = client.Brasil().Empresa().Executar(vq::brasil::EmpresaConsultar, {{"id", std::string(idEmpresa)}});
    return vq::JsonParaModelo<vq::TVelquarineModeloEmpresa>(r.json);
}

vq::TVelquarineModeloInfoCertificado InfoCertificado(TVelquarineClient& client, std::string_view idEmpresa) {
    const vq::Outcome r =
        client.Brasil().Empresa().Executar(vq::brasil::EmpresaInfoCertificado, {{"id", std::string(idEmpresa)}});
    return vq::JsonParaModelo<vq::TVelquarineModeloInfoCertificado>(r.json);
}

vq::TVelquarineModeloNotaEletronica ImportarNota(TVelquarineClient& client, std::string_view rp, std::string_view chave,
                                                 std::string_view xml) {
    // "app" is sent empty, and the XML bytes are Base64-encoded so the cloud receives them
    // unaltered.
    const vq::Outcome r = client.NFCe().NotaFiscal().Executar(vq::nfce::NotaFiscalImportar,
                                                              {{"app", ""},
                                                               {"rp", std::string(rp)},
                                                               {"chave", std::string(chave)},
                                                               {"xmlAutorizado", plat::Base64Encode(xml)}});
    auto nota = vq::JsonParaModelo<vq::TVelquarineModeloNotaEletronica>(r.json);
    // The model is set to NFC-e after parsing, whatever the answer's JSON held.
    nota.modelo(vq::TVQModeloEmissao::meNFCe);
    return nota;
}

}  // namespace app::qor

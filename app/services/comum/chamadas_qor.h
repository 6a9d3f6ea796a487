#pragma once
// The cloud operations the note services call, one small function each, over the cloud
// client's operation tables and JSON models. The client is the component façade's
// (IZarpelComponents::Client), already set to the environment; errors are the cloud
// library's (ERestStatusException with the server's message and status, time-outs,
// EJsonModelo for an answer that is no model).
#include <string_view>

#include "cloudclient/client.h"
#include "cloudclient/models/modelos.h"

namespace app::qor {

// The cloud's company (GET "empresa/<id>"): CSC pairs, address.
vq::TVelquarineModeloEmpresa ConsultarEmpresa(TVelquarineClient& client, std::string_view idEmpresa);

// The company's certificate information, the PFX in Base64 in `certificado`.
vq::TVelquarineModeloInfoCertificado InfoCertificado(TVelquarineClient& client, std::string_view idEmpresa);

// Imports an authorised note (POST notes "/importacao") for the client's company id: its RP
// number, its key and its XML, whose bytes travel in Base64 exactly as given (UTF-8, as the
// XML declares: a signed note reaches the cloud as it was signed). The cloud's note comes
// back, its model set to NFC-e.
vq::TVelquarineModeloNotaEletronica ImportarNota(TVelquarineClient& client, std::string_view rp, std::string_view chave,
                                                 std::string_view xml);

}  // namespace app::qor

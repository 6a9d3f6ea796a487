/*
 * Holds the façade's out-of-line members: the environment text, the group objects made on demand,
 * the login URL fallback, the cached host name and the hook calls. Each group accessor hands the
 * façade to its Child slot's Get. The destructor frees every slot, starting with the login client.
 */
#include "cloudclient/client.h"

#include "cloudclient/client_auth.h"
#include "cloudclient/rest_request.h"
#include "platform/files.h"
#include "platform/text.h"

std::string AmbienteToText(TVQAmbiente value) {
    // Any value other than taProducao goes out as "taHomologacao".
    return value == TVQAmbiente::taProducao ? "taProducao" : "taHomologacao";
}

TVelquarineClient::TVelquarineClient() { NomeSistema_ = plat::ProgramFileName(); }

TVelquarineClient::~TVelquarineClient() {
    FAuth.Free();
    FBrasil.Free();
    FMDe.Free();
    FNFCe.Free();
    FNFe.Free();
    FNFSe.Free();
    FPAF.Free();
    FProduto.Free();
    FReinf.Free();
    FReport.Free();
}

// Trimming is only for the test; a non-empty stored value is returned untrimmed.
std::string TVelquarineClient::AuthUrl() const { return plat::Trim(authUrl_).empty() ? BaseUrl_ : authUrl_; }

TVelquarineClient& TVelquarineClient::AuthUrl(std::string value) {
    authUrl_ = std::move(value);
    return *this;
}

const std::string& TVelquarineClient::NomeDoComputador() {
    // An empty result is not kept, so a later call asks again.
    if (nomeDoComputador_.empty()) nomeDoComputador_ = plat::ComputerName();
    return nomeDoComputador_;
}

TVelquarineClient& TVelquarineClient::AmbienteVelquarine(TVQAmbiente value) {
    // Only these five families have an environment; Brasil, PAF, Produto and Report have none.
    AmbienteReinf_ = value;
    AmbienteMDe_ = value;
    AmbienteNFe_ = value;
    AmbienteNFCe_ = value;
    AmbienteNFSe_ = value;
    return *this;
}

void TVelquarineClient::ExecuteOnError(ERestStatusException& e) {
    // An unassigned hook makes the call a no-op, so callers need not test it.
    if (OnError_) OnError_(e);
}

void TVelquarineClient::ExecuteOnRequest(const std::string& value) {
    if (OnRequest_) OnRequest_(value);
}

void TVelquarineClient::ExecuteOnResponse(const std::string& value) {
    if (OnResponse_) OnResponse_(value);
}

std::string TVelquarineClient::GetToken() { return Auth().Token(); }

TVelquarineClientAuth& TVelquarineClient::Auth() { return FAuth.Get(*this); }
TVelquarineClientBrasil& TVelquarineClient::Brasil() { return FBrasil.Get(*this); }
TVelquarineClientMDe& TVelquarineClient::MDe() { return FMDe.Get(*this); }
TVelquarineClientNFCe& TVelquarineClient::NFCe() { return FNFCe.Get(*this); }
TVelquarineClientNFe& TVelquarineClient::NFe() { return FNFe.Get(*this); }
TVelquarineClientNFSe& TVelquarineClient::NFSe() { return FNFSe.Get(*this); }
TVelquarineClientPAF& TVelquarineClient::PAF() { return FPAF.Get(*this); }
TVelquarineClientProduto& TVelquarineClient::Produto() { return FProduto.Get(*this); }
TVelquarineClientReinf& TVelquarineClient::Reinf() { return FReinf.Get(*this); }
TVelquarineClientReport& TVelquarineClient::Report() { return FReport.Get(*this); }

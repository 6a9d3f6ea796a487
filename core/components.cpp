#include "core/components.h"

#include "core/configuration.h"
#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "platform/curl_support.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// The warning for a cloud address whose login and notes others can read (ClearTextOf): an
// http:// address of another machine, one written without a scheme (sent as http://), or one
// of this machine that goes through the configured proxy; empty otherwise.
std::string AvisoNuvemSemCriptografia(const std::string& endereco, const std::string& proxy) {
    const plat::curl::ClearText aberto = plat::curl::ClearTextOf(endereco, proxy);
    if (aberto == plat::curl::ClearText::None) return {};
    const bool semEsquema = !plat::curl::ParseUrl(endereco).schemeWritten;
    return plat::Format(
        "Atenção: o endereço do QOR (nuvem) %s%s usa http:// sem criptografia: o login (client id e secret, usuário e "
        "senha) e as notas trafegam sem proteção%s. Use https:// em \"VelquarineCloud\" de Velquarine_NFCe_Lantero.json.",
        plat::curl::UrlWithoutCredentials(endereco), semEsquema ? " (escrito sem https://)" : "",
        aberto == plat::curl::ClearText::ToProxy ? " até o proxy de \"ProxyHost\"" : "");
}

}  // namespace

TZarpelComponents::TZarpelComponents() = default;
TZarpelComponents::~TZarpelComponents() = default;

std::shared_ptr<IZarpelComponents> TZarpelComponents::New() { return std::make_shared<TZarpelComponents>(); }

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponents::Connection() {
    // what an opening finds wrong with the database holds for the whole run: said once
    if (!connection_)
        connection_ = TZarpelComponentsConnection::New([self = weak_from_this()](const std::string& aviso) {
            if (const auto components = self.lock()) components->LogUmaVez(aviso);
        });
    return connection_;
}

std::shared_ptr<IZarpelComponents> TZarpelComponents::Connection(std::shared_ptr<IZarpelComponentsConnection> value) {
    return Definir(connection_, std::move(value));
}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponents::ConnectionKova() {
    if (!connectionKova_) connectionKova_ = TZarpelComponentsConnectionKova::New();
    return connectionKova_;
}

std::shared_ptr<IZarpelComponents> TZarpelComponents::ConnectionKova(
    std::shared_ptr<IZarpelComponentsConnectionKova> value) {
    return Definir(connectionKova_, std::move(value));
}

std::shared_ptr<IVelquarineComponentsCrypto> TZarpelComponents::Crypto() {
    if (!crypto_) crypto_ = TVelquarineComponentsCryptoCrypto4D::New();
    return crypto_;
}

TVelquarineClient& TZarpelComponents::Client(TNFCeAmbiente ambiente) {
    const TZarpelResources& config = TZarpelResources::GetInstance();
    // the address as it is checked is the address as it is used: blanks around it dropped
    const std::string endereco = plat::Trim(config.VelquarineCloud());
    if (!client_) {
        auto client = std::make_unique<TVelquarineClient>();
        client->ProxyHost(config.ProxyHost())
            .ProxyPort(config.ProxyPort())
            .ProxyUsername(config.ProxyUsername())
            .ProxyPassword(config.ProxyPassword());
        if (!plat::Trim(config.VelquarineClientId()).empty()) client->Auth().ClientId(config.VelquarineClientId());
        if (!plat::Trim(config.VelquarineClientSecret()).empty())
            client->Auth().ClientSecret(config.VelquarineClientSecret());
        client_ = std::move(client);
        const std::string aviso = AvisoNuvemSemCriptografia(endereco, config.ProxyHost());
        if (!aviso.empty()) LogUmaVez(aviso);
    }
    // the two environment lists have the same values in the same order
    client_->AmbienteNFCe(ambiente == taProducao ? TVQAmbiente::taProducao : TVQAmbiente::taHomologacao)
        .BaseUrl(endereco)
        .AuthUrl(endereco);
    return *client_;
}

std::shared_ptr<IZarpelComponentsLog> TZarpelComponents::Log() {
    if (!log_) log_ = TZarpelComponentsLog::New();
    return log_;
}

void TZarpelComponents::LogUmaVez(std::string_view text) {
    if (loggedOnce_.find(text) != loggedOnce_.end()) return;
    loggedOnce_.emplace(text);
    Log()->Log(text);
}

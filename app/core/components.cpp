/*
 * Implements the component bag with lazy members: each getter makes its object on the first call
 * and then returns that same object, while the two connection setters replace theirs and return
 * the bag for chaining. The cloud client is built once from the configuration, but every call
 * points it again at an environment and at the configured URLs.
 */
#include "app/core/components.h"

#include "app/configuration.h"
#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "platform/text.h"

TZarpelComponents::TZarpelComponents() = default;
TZarpelComponents::~TZarpelComponents() = default;

std::shared_ptr<IZarpelComponents> TZarpelComponents::New() { return std::make_shared<TZarpelComponents>(); }

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponents::Connection() {
    if (!connection_) connection_ = TZarpelComponentsConnection::New();
    return connection_;
}

std::shared_ptr<IZarpelComponents> TZarpelComponents::Connection(std::shared_ptr<IZarpelComponentsConnection> value) {
    connection_ = std::move(value);
    // shared_from_this needs the bag to be owned by a shared_ptr, as New ensures; a bag made any
    // other way throws std::bad_weak_ptr here.
    return shared_from_this();
}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponents::ConnectionKova() {
    if (!connectionKova_) connectionKova_ = TZarpelComponentsConnectionKova::New();
    return connectionKova_;
}

std::shared_ptr<IZarpelComponents> TZarpelComponents::ConnectionKova(
    std::shared_ptr<IZarpelComponentsConnectionKova> value) {
    connectionKova_ = std::move(value);
    return shared_from_this();
}

std::shared_ptr<IVelquarineComponentsCrypto> TZarpelComponents::Crypto() {
    if (!crypto_) crypto_ = TVelquarineComponentsCryptoCrypto4D::New();
    return crypto_;
}

TVelquarineClient& TZarpelComponents::Client(TNFCeAmbiente ambiente) {
    // Read on every call, so a configuration that fails to load raises before any client is made.
    const TZarpelResources& config = TZarpelResources::GetInstance();
    if (!client_) {
        // Proxy and credentials are taken only here, at the first call; later configuration
        // changes reach the client only through the URLs set below.
        auto client = std::make_unique<TVelquarineClient>();
        client->ProxyHost(config.ProxyHost())
            .ProxyPort(config.ProxyPort())
            .ProxyUsername(config.ProxyUsername())
            .ProxyPassword(config.ProxyPassword());
        // A blank id or secret is not passed on, leaving the client's own value.
        if (!plat::Trim(config.VelquarineClientId()).empty()) client->Auth().ClientId(config.VelquarineClientId());
        if (!plat::Trim(config.VelquarineClientSecret()).empty())
            client->Auth().ClientSecret(config.VelquarineClientSecret());
        client_ = std::move(client);
    }
    // the two environment lists have the same values in the same order
    client_->AmbienteNFCe(ambiente == taProducao ? TVQAmbiente::taProducao : TVQAmbiente::taHomologacao)
        .BaseUrl(config.VelquarineCloud())
        .AuthUrl(config.VelquarineCloud());
    return *client_;
}

std::shared_ptr<IZarpelComponentsLog> TZarpelComponents::Log() {
    if (!log_) log_ = TZarpelComponentsLog::New();
    return log_;
}

#include "app/core/components.h"

std::shared_ptr<IZarpelComponents> TZarpelComponents::New() { return std::make_shared<TZarpelComponents>(); }

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponents::Connection() {
    if (!connection_) connection_ = TZarpelComponentsConnection::New();
    return connection_;
}

std::shared_ptr<IZarpelComponents> TZarpelComponents::Connection(std::shared_ptr<IZarpelComponentsConnection> value) {
    connection_ = std::move(value);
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

std::shared_ptr<IZarpelComponentsLog> TZarpelComponents::Log() {
    if (!log_) log_ = TZarpelComponentsLog::New();
    return log_;
}

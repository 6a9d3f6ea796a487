#include "app/core/components.h"

std::shared_ptr<IZarpelComponents> TZarpelComponents::New() { return std::make_shared<TZarpelComponents>(); }

std::shared_ptr<IVelquarineComponentsCrypto> TZarpelComponents::Crypto() {
    if (!crypto_) crypto_ = TVelquarineComponentsCryptoCrypto4D::New();
    return crypto_;
}

std::shared_ptr<IZarpelComponentsLog> TZarpelComponents::Log() {
    if (!log_) log_ = TZarpelComponentsLog::New();
    return log_;
}

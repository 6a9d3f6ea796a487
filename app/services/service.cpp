#include "app/services/service.h"

std::shared_ptr<IZarpelService> TZarpelService::New() { return std::make_shared<TZarpelService>(); }

std::shared_ptr<IZarpelService> TZarpelService::Components(std::shared_ptr<IZarpelComponents> value) {
    FComponents = std::move(value);
    return shared_from_this();
}

std::shared_ptr<IZarpelService> TZarpelService::DAO(std::shared_ptr<IZarpelDAOFactory> value) {
    FDAO = std::move(value);
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceDownloadXml> TZarpelService::DownloadXml() {
    if (!FDownloadXml) {
        auto servico = NewServiceDownloadXml();
        servico->DAO(FDAO)->Components(FComponents);
        FDownloadXml = std::move(servico);  // kept only once it is complete
    }
    return FDownloadXml;
}

std::shared_ptr<IZarpelServiceCompararRelatorio65> TZarpelService::CompararRelatorio65() {
    if (!FCompararRelatorio65) {
        auto servico = NewServiceCompararRelatorio65();
        servico->DAO(FDAO)->Components(FComponents);
        FCompararRelatorio65 = std::move(servico);
    }
    return FCompararRelatorio65;
}

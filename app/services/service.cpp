/*
 * Hands out the services, creating each one once per façade and wiring it to the façade's DAO
 * factory and components. The cloud-to-local sync is the one service built fresh on every call.
 */
#include "app/services/service.h"

std::shared_ptr<IZarpelService> TZarpelService::New() { return std::make_shared<TZarpelService>(); }

template <typename Servico, typename Novo>
std::shared_ptr<Servico> TZarpelService::Cached(std::shared_ptr<Servico>& slot, Novo novo) {
    // The slot is filled only after DAO and Components are set, so if wiring throws, the slot
    // stays empty and the next call retries. Repeat calls, such as step 3 fetching the import
    // service twice, return the same instance with its earlier settings.
    if (!slot) {
        auto servico = novo();
        servico->DAO(FDAO)->Components(FComponents);
        slot = std::move(servico);  // kept only once it is complete
    }
    return slot;
}

std::shared_ptr<IZarpelServiceDownloadXml> TZarpelService::DownloadXml() {
    return Cached(FDownloadXml, &NewServiceDownloadXml);
}

std::shared_ptr<IZarpelServiceTransmitirContingencia> TZarpelService::TransmitirContingencia() {
    return Cached(FTransmitirContingencia, &NewServiceTransmitirContingencia);
}

std::shared_ptr<IZarpelServiceImportarNotasERP> TZarpelService::ImportarNotasERP() {
    return Cached(FImportarNotasERP, &NewServiceImportarNotasERP);
}

std::shared_ptr<IZarpelServiceCompararRelatorio65> TZarpelService::CompararRelatorio65() {
    return Cached(FCompararRelatorio65, &NewServiceCompararRelatorio65);
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelService::ImportarNotasQor() {
    return Cached(FImportarNotasQor, &NewServiceImportarNotasQor);
}

std::shared_ptr<IZarpelServiceImportarVendasKova> TZarpelService::ImportarVendasKova() {
    return Cached(FImportarVendasKova, &NewServiceImportarVendasKova);
}

// Not cached: each caller gets its own instance, so two callers never share its settings.
std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TZarpelService::SincronizarCloudLocal() {
    auto servico = NewServiceSincronizarCloudLocal();
    servico->DAO(FDAO)->Components(FComponents);
    return servico;
}

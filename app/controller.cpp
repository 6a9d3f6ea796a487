/*
 * Makes each façade on first request and caches it; DAO is built over Components and Service over
 * both, so all callers share one set.
 */
#include "app/controller.h"

#include "core/data/factory.h"

std::shared_ptr<IZarpelController> TZarpelController::New() { return std::make_shared<TZarpelController>(); }

std::shared_ptr<IZarpelComponents> TZarpelController::Components() {
    if (!FComponents) FComponents = TZarpelComponents::New();
    return FComponents;
}

std::shared_ptr<IZarpelDAOFactory> TZarpelController::DAO() {
    if (!FDAO) FDAO = NewDAOFactory(Components());
    return FDAO;
}

std::shared_ptr<IZarpelService> TZarpelController::Service() {
    if (!FService) {
        auto service = TZarpelService::New();
        service->DAO(DAO())->Components(Components());
        // Stored only after both setters have run, so a throw keeps nothing.
        FService = std::move(service);
    }
    return FService;
}

#pragma once
// The controller: the one object through which the windows reach the component façade, the
// data-access factory and the service façade. Each is made on first use and shared, so that
// every service of the process works over the same connections, log and data-access objects.
#include <memory>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "app/services/service.h"

class IZarpelController {
public:
    virtual ~IZarpelController() = default;
    virtual std::shared_ptr<IZarpelComponents> Components() = 0;
    // Made from Components (which is made first when needed).
    virtual std::shared_ptr<IZarpelDAOFactory> DAO() = 0;
    // Made with the controller's DAO and then its Components.
    virtual std::shared_ptr<IZarpelService> Service() = 0;
};

class TZarpelController : public IZarpelController {
public:
    static std::shared_ptr<IZarpelController> New();

    std::shared_ptr<IZarpelComponents> Components() override;
    std::shared_ptr<IZarpelDAOFactory> DAO() override;
    std::shared_ptr<IZarpelService> Service() override;

private:
    std::shared_ptr<IZarpelComponents> FComponents;
    std::shared_ptr<IZarpelDAOFactory> FDAO;
    std::shared_ptr<IZarpelService> FService;
};

#pragma once
// The service façade: hands out the services behind the export and the synchronisation
// steps. Each service is made on first use, given the façade's data-access factory and
// component façade, and then shared: every later caller gets the same object with whatever
// the previous caller set on it.
#include <memory>

#include "app/core/components.h"
#include "app/data/interfaces.h"
#include "app/services/comparar_relatorio65/comparar_relatorio65.h"
#include "app/services/download_xml/download_xml.h"

class IZarpelService {
public:
    virtual ~IZarpelService() = default;
    // What services made from now on receive; services already made keep what they got.
    virtual std::shared_ptr<IZarpelService> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelService> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // The XML export.
    virtual std::shared_ptr<IZarpelServiceDownloadXml> DownloadXml() = 0;
    // The three-source period comparison.
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> CompararRelatorio65() = 0;
};

class TZarpelService : public IZarpelService, public std::enable_shared_from_this<TZarpelService> {
public:
    static std::shared_ptr<IZarpelService> New();

    std::shared_ptr<IZarpelService> Components(std::shared_ptr<IZarpelComponents> value) override;
    std::shared_ptr<IZarpelService> DAO(std::shared_ptr<IZarpelDAOFactory> value) override;
    std::shared_ptr<IZarpelServiceDownloadXml> DownloadXml() override;
    std::shared_ptr<IZarpelServiceCompararRelatorio65> CompararRelatorio65() override;

private:
    std::shared_ptr<IZarpelComponents> FComponents;
    std::shared_ptr<IZarpelDAOFactory> FDAO;
    std::shared_ptr<IZarpelServiceDownloadXml> FDownloadXml;
    std::shared_ptr<IZarpelServiceCompararRelatorio65> FCompararRelatorio65;
};

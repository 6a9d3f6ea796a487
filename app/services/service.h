#pragma once
// The service façade: hands out the services behind the export and the synchronisation
// steps. Each service is made on first use, given the façade's data-access factory and
// component façade, and then shared: every later caller gets the same object with whatever
// the previous caller set on it.
#include <memory>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"
#include "app/services/comparar_relatorio65/comparar_relatorio65.h"
#include "app/services/download_xml/download_xml.h"
#include "app/services/importar_notas_erp/importar_notas_erp.h"
#include "app/services/importar_notas_qor/importar_notas_qor.h"
#include "app/services/sincronizar_cloud_local/sincronizar_cloud_local.h"
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"
#include "pos/importar_vendas.h"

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
    // Step 3: the local-to-cloud import.
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> ImportarNotasQor() = 0;
    // Step 1: the contingency transmission.
    virtual std::shared_ptr<IZarpelServiceTransmitirContingencia> TransmitirContingencia() = 0;
    // Step 2: the ERP import.
    virtual std::shared_ptr<IZarpelServiceImportarNotasERP> ImportarNotasERP() = 0;
    // Step 4: the cloud-to-local synchronisation; a new service on every call, kept by no one
    // but the caller (one per quota display or batch).
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> SincronizarCloudLocal() = 0;
    // Step 5, and the second half of step 1: the point-of-sale sale rebuild.
    virtual std::shared_ptr<IZarpelServiceImportarVendasKova> ImportarVendasKova() = 0;
};

class TZarpelService : public TZarpelEncadeavel<IZarpelService, TZarpelService, TZarpelComComponents, TZarpelComDAO> {
public:
    static std::shared_ptr<IZarpelService> New();

    std::shared_ptr<IZarpelServiceDownloadXml> DownloadXml() override;
    std::shared_ptr<IZarpelServiceCompararRelatorio65> CompararRelatorio65() override;
    std::shared_ptr<IZarpelServiceImportarNotasQor> ImportarNotasQor() override;
    std::shared_ptr<IZarpelServiceTransmitirContingencia> TransmitirContingencia() override;
    std::shared_ptr<IZarpelServiceImportarNotasERP> ImportarNotasERP() override;
    std::shared_ptr<IZarpelServiceSincronizarCloudLocal> SincronizarCloudLocal() override;
    std::shared_ptr<IZarpelServiceImportarVendasKova> ImportarVendasKova() override;

private:
    // The cached service of `slot`, made with `novo` on first use and given the factory and the
    // component façade.
    template <typename Servico, typename Novo>
    std::shared_ptr<Servico> Cached(std::shared_ptr<Servico>& slot, Novo novo);

    std::shared_ptr<IZarpelServiceDownloadXml> FDownloadXml;
    std::shared_ptr<IZarpelServiceCompararRelatorio65> FCompararRelatorio65;
    std::shared_ptr<IZarpelServiceImportarNotasQor> FImportarNotasQor;
    std::shared_ptr<IZarpelServiceTransmitirContingencia> FTransmitirContingencia;
    std::shared_ptr<IZarpelServiceImportarNotasERP> FImportarNotasERP;
    std::shared_ptr<IZarpelServiceImportarVendasKova> FImportarVendasKova;
};

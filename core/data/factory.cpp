/*
 * Builds the data-access factory and hands out its objects. Each getter goes through Obter, which
 * makes the object with Dao::New and the shared component façade only when its field is still
 * empty, then keeps it there, so later calls return the same instance. Every getter but Empresa
 * then passes the factory's company id through the object's own IdEmpresa setter and returns what
 * that setter returns.
 */
#include "core/data/factory.h"

#include "core/data/empresa.h"
#include "core/data/erp.h"
#include "core/data/mensagem_cloud.h"
#include "core/data/mensagem_morta.h"
#include "core/data/nota_eletronica.h"
#include "core/data/nota_eletronica_content.h"

namespace {

// The object of a table group, made on first use.
template <typename Dao, typename Interface>
const std::shared_ptr<Interface>& Obter(std::shared_ptr<Interface>& field, const std::shared_ptr<IZarpelComponents>& c) {
    // An empty field means the getter has not run yet; once filled, the same object serves every
    // caller for the factory's lifetime.
    if (!field) field = Dao::New(c);
    return field;
}

}  // namespace

std::shared_ptr<IZarpelDAOFactory> TZarpelDAOFactory::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOFactory>(std::move(components));
}

std::shared_ptr<IZarpelDAOFactory> NewDAOFactory(std::shared_ptr<IZarpelComponents> components) {
    return TZarpelDAOFactory::New(std::move(components));
}

std::shared_ptr<IZarpelDAOEmpresa> TZarpelDAOFactory::Empresa() {
    return Obter<TZarpelDAOEmpresa>(FEmpresaDAO, FComponents);
}

std::shared_ptr<IZarpelDAONotaEletronica> TZarpelDAOFactory::NotaEletronica() {
    // The company id is pushed on every call, not only at creation, because the object is shared
    // and holds only the id last set on it.
    return Obter<TZarpelDAONotaEletronica>(FNotaEletronicaDAO, FComponents)->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelDAONotaEletronicaContent> TZarpelDAOFactory::NotaEletronicaContent() {
    return Obter<TZarpelDAONotaEletronicaContent>(FNotaEletronicaContentDAO, FComponents)->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelDAOMensagemMorta> TZarpelDAOFactory::MensagemMorta() {
    return Obter<TZarpelDAOMensagemMorta>(FMensagemMortaDAO, FComponents)->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelDAOERP> TZarpelDAOFactory::ERP() {
    return Obter<TZarpelDAOERP>(FERPDAO, FComponents)->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelDAOMensagemCloud> TZarpelDAOFactory::MensagemCloud() {
    return Obter<TZarpelDAOMensagemCloud>(FMensagemCloudDAO, FComponents)->IdEmpresa(FIdEmpresa);
}

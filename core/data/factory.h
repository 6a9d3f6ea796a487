/*
 * Declares the factory, which holds the component façade given at construction and one cached
 * pointer per table group, each null until its getter first runs. The company id the getters pass
 * on (FIdEmpresa) is not declared here; it comes through the class's bases.
 */
#pragma once
// The data-access factory: one object per table group, made on first use with the component
// façade and handed to every service.
#include <memory>
#include <string>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAOFactory : public TZarpelEncadeavel<IZarpelDAOFactory, TZarpelDAOFactory, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAOFactory> New(std::shared_ptr<IZarpelComponents> components);
    // The components are moved in and kept; every data-access object the factory makes is built
    // from this one pointer.
    explicit TZarpelDAOFactory(std::shared_ptr<IZarpelComponents> components) : FComponents(std::move(components)) {}

    std::shared_ptr<IZarpelDAOEmpresa> Empresa() override;
    std::shared_ptr<IZarpelDAONotaEletronica> NotaEletronica() override;
    std::shared_ptr<IZarpelDAONotaEletronicaContent> NotaEletronicaContent() override;
    std::shared_ptr<IZarpelDAOMensagemMorta> MensagemMorta() override;
    std::shared_ptr<IZarpelDAOERP> ERP() override;
    std::shared_ptr<IZarpelDAOMensagemCloud> MensagemCloud() override;

private:
    std::shared_ptr<IZarpelComponents> FComponents;
    // Each cached object from here down starts null and is filled by its getter on first call,
    // then shared by every later caller.
    std::shared_ptr<IZarpelDAOEmpresa> FEmpresaDAO;
    std::shared_ptr<IZarpelDAONotaEletronica> FNotaEletronicaDAO;
    std::shared_ptr<IZarpelDAONotaEletronicaContent> FNotaEletronicaContentDAO;
    std::shared_ptr<IZarpelDAOMensagemMorta> FMensagemMortaDAO;
    std::shared_ptr<IZarpelDAOERP> FERPDAO;
    std::shared_ptr<IZarpelDAOMensagemCloud> FMensagemCloudDAO;
};

// The same as TZarpelDAOFactory::New.
std::shared_ptr<IZarpelDAOFactory> NewDAOFactory(std::shared_ptr<IZarpelComponents> components);

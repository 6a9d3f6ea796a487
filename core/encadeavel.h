#pragma once
// The fluent setters written once. A class whose interface sets its values in a chain
// (`x->Components(c)->DAO(d)->IdEmpresa(id)`) derives from
// `TZarpelEncadeavel<Interface, Self, Parts...>`: it is the interface, it is shared from
// itself, and each part adds one group of values every such class has, with its field, its
// setter (which overrides the interface's, so a part the interface lacks does not compile)
// and its getter (which overrides the interface's getter when there is one):
//   TZarpelComComponents          `Components`                   FComponents
//   TZarpelComDAO                 `DAO`                          FDAO
//   TZarpelComIdEmpresa           `IdEmpresa`, kept as given     FIdEmpresa
//   TZarpelComIdEmpresaMinuscula  `IdEmpresa`, kept lower-cased  FIdEmpresa
//   TZarpelComAmbiente            `Ambiente`, production first   FAmbiente
//   TZarpelComPeriodo             `DataInicio`, `DataFim`        FDataInicio, FDataFim
// The class's own setters end in `return Definir(FCampo, valor);`, or in `return Encadear();`
// when they do more than keep the value.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/types.h"
#include "platform/datetime.h"
#include "platform/text.h"

class IZarpelComponents;
class IZarpelDAOFactory;

template <class Interface, class Self>
class TZarpelEncadeavelRaiz : public Interface, public std::enable_shared_from_this<Self> {
public:
    using TInterface = Interface;

protected:
    // The object itself as its interface: what every setter hands back for the next call.
    std::shared_ptr<Interface> Encadear() { return this->shared_from_this(); }

    // Keeps `valor` in `campo`; the object itself for the next call.
    template <class Campo, class Valor>
    std::shared_ptr<Interface> Definir(Campo& campo, Valor&& valor) {
        campo = std::forward<Valor>(valor);
        return Encadear();
    }
};

namespace app::core::detalhe {
template <class Base, template <class> class... Partes>
struct Empilhar {
    using Tipo = Base;
};
template <class Base, template <class> class Parte, template <class> class... Resto>
struct Empilhar<Base, Parte, Resto...> {
    using Tipo = typename Empilhar<Parte<Base>, Resto...>::Tipo;
};
}  // namespace app::core::detalhe

template <class Interface, class Self, template <class> class... Partes>
using TZarpelEncadeavel =
    typename app::core::detalhe::Empilhar<TZarpelEncadeavelRaiz<Interface, Self>, Partes...>::Tipo;

template <class Base>
class TZarpelComComponents : public Base {
public:
    std::shared_ptr<typename Base::TInterface> Components(std::shared_ptr<IZarpelComponents> value) override {
        return this->Definir(FComponents, std::move(value));
    }
    std::shared_ptr<IZarpelComponents> Components() { return FComponents; }

protected:
    std::shared_ptr<IZarpelComponents> FComponents;
};

template <class Base>
class TZarpelComDAO : public Base {
public:
    std::shared_ptr<typename Base::TInterface> DAO(std::shared_ptr<IZarpelDAOFactory> value) override {
        return this->Definir(FDAO, std::move(value));
    }
    std::shared_ptr<IZarpelDAOFactory> DAO() { return FDAO; }

protected:
    std::shared_ptr<IZarpelDAOFactory> FDAO;
};

template <class Base>
class TZarpelComIdEmpresa : public Base {
public:
    std::shared_ptr<typename Base::TInterface> IdEmpresa(std::string_view value) override {
        return this->Definir(FIdEmpresa, value);
    }
    std::string IdEmpresa() { return FIdEmpresa; }

protected:
    std::string FIdEmpresa;
};

template <class Base>
class TZarpelComIdEmpresaMinuscula : public Base {
public:
    std::shared_ptr<typename Base::TInterface> IdEmpresa(std::string_view value) override {
        return this->Definir(FIdEmpresa, plat::LowerUtf8(value));
    }
    std::string IdEmpresa() { return FIdEmpresa; }

protected:
    std::string FIdEmpresa;
};

template <class Base>
class TZarpelComAmbiente : public Base {
public:
    std::shared_ptr<typename Base::TInterface> Ambiente(TNFCeAmbiente value) override {
        return this->Definir(FAmbiente, value);
    }
    TNFCeAmbiente Ambiente() { return FAmbiente; }

protected:
    TNFCeAmbiente FAmbiente = taProducao;
};

template <class Base>
class TZarpelComPeriodo : public Base {
public:
    std::shared_ptr<typename Base::TInterface> DataInicio(plat::TDateTime value) override {
        return this->Definir(FDataInicio, value);
    }
    plat::TDateTime DataInicio() { return FDataInicio; }
    std::shared_ptr<typename Base::TInterface> DataFim(plat::TDateTime value) override {
        return this->Definir(FDataFim, value);
    }
    plat::TDateTime DataFim() { return FDataFim; }

protected:
    plat::TDateTime FDataInicio = 0;
    plat::TDateTime FDataFim = 0;
};

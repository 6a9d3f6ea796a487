#pragma once
// A coded member of the document model: a value of one of the layout's enumerations, and
// the code text exactly as a document carried it when the code tables do not know it.
//
// A document may carry a code newer than our tables. The reader then keeps the value its
// reading gives (the Parts' choice) together with the text read, so that the note writes
// back unchanged. Giving the member a value drops that text: whoever sets a value decides.
#include <string>
#include <utility>

namespace nfe {

// The part of every coded member that does not depend on the enumeration; the layout
// functions reach coded members through it.
class TCodigoBase {
public:
    // The enumeration value as its ordinal (255 stands for "not set" in a few tables).
    int Ordinal() const { return ordinal_; }
    // The code as read when no row of the tables holds it; empty otherwise.
    const std::string& Desconhecido() const { return desconhecido_; }
    bool TemDesconhecido() const { return !desconhecido_.empty(); }
    // Sets the value by its ordinal and the unknown code (empty: none).
    void Definir(int ordinal, std::string desconhecido = {}) {
        ordinal_ = ordinal;
        desconhecido_ = std::move(desconhecido);
    }

protected:
    constexpr explicit TCodigoBase(int ordinal) : ordinal_(ordinal) {}
    int ordinal_;
    std::string desconhecido_;
};

template <class E>
class TCodigo : public TCodigoBase {
public:
    constexpr TCodigo() : TCodigoBase(0) {}
    constexpr TCodigo(E valor) : TCodigoBase(static_cast<int>(valor)) {}
    TCodigo& operator=(E valor) {
        Definir(static_cast<int>(valor));
        return *this;
    }
    E Valor() const { return static_cast<E>(ordinal_); }
    operator E() const { return Valor(); }

    bool operator==(const TCodigo& o) const { return ordinal_ == o.ordinal_ && desconhecido_ == o.desconhecido_; }
    bool operator==(E valor) const { return Valor() == valor; }
};

}  // namespace nfe

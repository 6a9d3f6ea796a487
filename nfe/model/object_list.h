#pragma once
// The owning list of the document model: `T<item>Collection` classes are this list of their
// item class. The list owns its items (each one lives at a stable address until it is
// deleted or the list is cleared) and copies deeply: copying or assigning a list gives
// new items, each a copy of the source's, in the source's order.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace nfe {

// The error of an index outside a list, as every owning list of the pack raises it.
[[noreturn]] void ErroIndiceLista(int index);

template <class T>
class TIbiraObjectList {
public:
    TIbiraObjectList() = default;
    TIbiraObjectList(const TIbiraObjectList& source) { Assign(source); }
    TIbiraObjectList(TIbiraObjectList&&) noexcept = default;
    // Writing a list into a member copies the given items; the member stays the same object.
    TIbiraObjectList& operator=(const TIbiraObjectList& source) {
        if (this != &source) Assign(source);
        return *this;
    }
    TIbiraObjectList& operator=(TIbiraObjectList&&) noexcept = default;
    virtual ~TIbiraObjectList() = default;

    // A new item made by the item's constructor, appended; the reference stays valid until
    // the item is deleted.
    T& New() {
        items_.push_back(std::make_unique<T>());
        return *items_.back();
    }
    T& Add() { return New(); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // The item at a zero-based index; an index outside 0 .. Count()-1 raises std::out_of_range.
    T& Items(int index) { return *items_[Posicao(index)]; }
    const T& Items(int index) const { return *items_[Posicao(index)]; }
    T& operator[](int index) { return Items(index); }
    const T& operator[](int index) const { return Items(index); }
    // Puts the object into that slot; the object that stood there is freed.
    void Items(int index, std::unique_ptr<T> item) { items_[Posicao(index)] = std::move(item); }

    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Posicao(index))); }

    // Clears the list and refills it with one copy of each source item, in source order.
    void Assign(const TIbiraObjectList& source) {
        if (this == &source) return;
        std::vector<std::unique_ptr<T>> copia;
        copia.reserve(source.items_.size());
        for (const auto& item : source.items_) {
            copia.push_back(std::make_unique<T>());
            copia.back()->Assign(*item);
        }
        items_ = std::move(copia);
    }

    template <class P>
    class Iterador {
    public:
        using Base = std::conditional_t<std::is_const_v<P>,
                                        typename std::vector<std::unique_ptr<T>>::const_iterator,
                                        typename std::vector<std::unique_ptr<T>>::iterator>;
        explicit Iterador(Base it) : it_(it) {}
        P& operator*() const { return **it_; }
        P* operator->() const { return it_->get(); }
        Iterador& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const Iterador& o) const { return it_ == o.it_; }
        bool operator!=(const Iterador& o) const { return it_ != o.it_; }

    private:
        Base it_;
    };
    Iterador<T> begin() { return Iterador<T>(items_.begin()); }
    Iterador<T> end() { return Iterador<T>(items_.end()); }
    Iterador<const T> begin() const { return Iterador<const T>(items_.cbegin()); }
    Iterador<const T> end() const { return Iterador<const T>(items_.cend()); }

private:
    std::size_t Posicao(int index) const {
        if (index < 0 || index >= Count()) ErroIndiceLista(index);
        return static_cast<std::size_t>(index);
    }
    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace nfe

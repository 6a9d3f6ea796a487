#pragma once
// The owning list of the models (the NF-e document model's collections, the cloud models'
// lists): the list owns its items, each at a stable address until it is deleted or the list
// is cleared, and copies deeply: a copy holds new items, one per source item, in the
// source's order, each made by the item's constructor and filled by its `Assign` when the
// item class has one, else a copy of the item. An operation that returns a list hands it,
// with its items, to the caller.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {

// The error of an index outside a list: std::out_of_range with
// "Índice da lista fora dos limites (<index>)".
[[noreturn]] void ErroIndiceLista(int index);

template <class T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList& source) { Assign(source); }
    TObjectList(TObjectList&&) noexcept = default;
    // Writing a list into a member copies the given items; the member stays the same object.
    TObjectList& operator=(const TObjectList& source) {
        if (this != &source) Assign(source);
        return *this;
    }
    TObjectList& operator=(TObjectList&&) noexcept = default;
    ~TObjectList() = default;

    // A new item made by the item's constructor, appended; the reference stays valid until
    // the item is deleted.
    T& New() { return Add(std::make_unique<T>()); }
    T& Add() { return New(); }
    T& Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return *items_.back();
    }
    T& Add(T item) { return Add(std::make_unique<T>(std::move(item))); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // The item at a zero-based index; an index outside 0 .. Count()-1 raises the list error.
    T& Items(int index) { return *items_[Posicao(index)]; }
    const T& Items(int index) const { return *items_[Posicao(index)]; }
    T& operator[](int index) { return Items(index); }
    const T& operator[](int index) const { return Items(index); }
    // Puts the object into that slot; the object that stood there is freed.
    void Items(int index, std::unique_ptr<T> item) { items_[Posicao(index)] = std::move(item); }
    // The last item; an empty list raises the list error.
    T& Last() { return Items(Count() - 1); }
    const T& Last() const { return Items(Count() - 1); }

    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Posicao(index))); }
    // Hands the item at `index` to the caller and removes it from the list.
    std::unique_ptr<T> Extract(int index) {
        const std::size_t at = Posicao(index);
        std::unique_ptr<T> item = std::move(items_[at]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        return item;
    }
    void Reserve(int count) { items_.reserve(static_cast<std::size_t>(count)); }

    // Clears the list and refills it with one copy of each source item, in source order.
    void Assign(const TObjectList& source) {
        if (this == &source) return;
        std::vector<std::unique_ptr<T>> copia;
        copia.reserve(source.items_.size());
        for (const auto& item : source.items_) {
            if constexpr (requires(T& a, const T& b) { a.Assign(b); }) {
                copia.push_back(std::make_unique<T>());
                copia.back()->Assign(*item);
            } else {
                copia.push_back(std::make_unique<T>(*item));
            }
        }
        items_ = std::move(copia);
    }

    // Lists are equal when their items are, in order.
    friend bool operator==(const TObjectList& a, const TObjectList& b)
        requires requires(const T& x) { x == x; }
    {
        if (a.items_.size() != b.items_.size()) return false;
        for (std::size_t i = 0; i < a.items_.size(); ++i)
            if (!(*a.items_[i] == *b.items_[i])) return false;
        return true;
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
    using iterator = Iterador<T>;
    using const_iterator = Iterador<const T>;
    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.cbegin()); }
    const_iterator end() const { return const_iterator(items_.cend()); }

private:
    std::size_t Posicao(int index) const {
        if (index < 0 || index >= Count()) ErroIndiceLista(index);
        return static_cast<std::size_t>(index);
    }

    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace plat

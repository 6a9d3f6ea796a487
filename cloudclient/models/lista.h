#pragma once
// The owning list of the cloud models: a list owns its items, each at a stable address until
// it is deleted or the list is cleared, and copies deeply (a copy holds new items, each a copy
// of the source's, in the source's order). An operation that returns a list hands it, with
// its items, to the caller.
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vq {

// The error of an index outside a list.
[[noreturn]] void ErroIndiceLista(int index);

template <class T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList& source) { Assign(source); }
    TObjectList(TObjectList&&) noexcept = default;
    TObjectList& operator=(const TObjectList& source) {
        if (this != &source) Assign(source);
        return *this;
    }
    TObjectList& operator=(TObjectList&&) noexcept = default;
    ~TObjectList() = default;

    // A new item made by the item's constructor, appended.
    T& Add() { return Add(std::make_unique<T>()); }
    T& Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return *items_.back();
    }
    T& Add(T item) { return Add(std::make_unique<T>(std::move(item))); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // The item at a zero-based index; an index outside 0 .. Count()-1 raises the list error.
    T& operator[](int index) { return *items_[Posicao(index)]; }
    const T& operator[](int index) const { return *items_[Posicao(index)]; }
    // The last item; an empty list raises the list error.
    T& Last() { return (*this)[Count() - 1]; }
    const T& Last() const { return (*this)[Count() - 1]; }

    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Posicao(index))); }
    // Hands the item at `index` to the caller and removes it from the list.
    std::unique_ptr<T> Extract(int index) {
        std::unique_ptr<T> item = std::move(items_[Posicao(index)]);
        items_.erase(items_.begin() + index);
        return item;
    }
    void Reserve(int count) { items_.reserve(static_cast<std::size_t>(count)); }

    void Assign(const TObjectList& source) {
        if (this == &source) return;
        std::vector<std::unique_ptr<T>> copia;
        copia.reserve(source.items_.size());
        for (const auto& item : source.items_) copia.push_back(std::make_unique<T>(*item));
        items_ = std::move(copia);
    }

    // Lists are equal when their items are, in order.
    friend bool operator==(const TObjectList& a, const TObjectList& b) {
        if (a.items_.size() != b.items_.size()) return false;
        for (std::size_t i = 0; i < a.items_.size(); ++i)
            if (!(*a.items_[i] == *b.items_[i])) return false;
        return true;
    }

    template <class P, class It>
    class Iterador {
    public:
        explicit Iterador(It it) : it_(it) {}
        P& operator*() const { return **it_; }
        P* operator->() const { return it_->get(); }
        Iterador& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const Iterador& o) const { return it_ == o.it_; }

    private:
        It it_;
    };
    using iterator = Iterador<T, typename std::vector<std::unique_ptr<T>>::iterator>;
    using const_iterator = Iterador<const T, typename std::vector<std::unique_ptr<T>>::const_iterator>;
    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    std::size_t Posicao(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) ErroIndiceLista(index);
        return static_cast<std::size_t>(index);
    }

    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace vq

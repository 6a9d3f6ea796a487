#pragma once
// A property of a plain object (models, settings): a getter Name() and a fluent setter
// Name(value), over a private field Name_ that starts at `Initial`. Leaves the class in
// private access.
#include <utility>

#define ZQ_PROPERTY(Class, Type, Name, Initial)                                \
public:                                                                        \
    const Type& Name() const { return Name##_; }                               \
    Class& Name(Type value) {                                                  \
        Name##_ = std::move(value);                                            \
        return *this;                                                          \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type Name##_ = Initial;

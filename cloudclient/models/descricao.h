#pragma once
// The cloud models as data: every enumeration with its texts and every model class with its
// members in JSON order, generated from models/modelos.txt (the file says how to read it).
// The generic walks work over these descriptions alone: the JSON engine (json/json_modelo.h),
// the data packets (models/tabela.h) and the tests that go over every class. The accessors
// reach a member through the model's own getter and setter, so a setter that changes its
// value (a trimmed text, a time taken into a date) does so for the walks too.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/money.h"

namespace vq {

enum class TTipoMembro : uint8_t {
    Texto,       // std::string
    Inteiro,     // int32_t
    Real,        // double
    Fixo,        // plat::Currency, four decimals
    Logico,      // bool
    Data,        // plat::TDateTime, 0 not set
    Enumeracao,  // an enumeration of the models, by its ordinal
    Objeto,      // an owned model object
    Lista,       // an owned list of model objects
    Textos,      // an owned list of texts
};

struct TEnumeracao {
    std::string_view nome;
    std::span<const std::string_view> valores;  // identifiers, in the order of the values
    std::span<const std::string_view> textos;   // ToString texts; empty: the identifiers
    std::span<const std::string_view> siglas;   // ToValue texts; empty: none
    // The ordinal of an identifier, compared exactly and then without regard to ASCII case;
    // -1 when no value has it.
    int Ordinal(std::string_view identificador) const;
};

struct TClasseModelo;

struct TMembroModelo {
    std::string_view nome;
    TTipoMembro tipo;
    bool escrito = true;  // written to JSON (false: write-only, no getter)
    bool lido = true;     // read from JSON (false: read-only, no setter)
    const TEnumeracao* enumeracao = nullptr;         // Enumeracao
    const TClasseModelo& (*classe)() = nullptr;      // Objeto, Lista: the (item) class
    // Accessors by kind (the one of `tipo`); `obter` is null for a member that is not
    // written and `gravar` for one that is not read. Data members use `real`.
    union Acesso {
        struct { const std::string& (*obter)(const void*); void (*gravar)(void*, std::string&&); } texto;
        struct { int32_t (*obter)(const void*); void (*gravar)(void*, int32_t); } inteiro;
        struct { double (*obter)(const void*); void (*gravar)(void*, double); } real;
        struct { plat::Currency (*obter)(const void*); void (*gravar)(void*, plat::Currency); } fixo;
        struct { bool (*obter)(const void*); void (*gravar)(void*, bool); } logico;
        struct { int (*obter)(const void*); void (*gravar)(void*, int); } enumeracao;
        struct { const void* (*obter)(const void*); void* (*gravar)(void*); } objeto;
        struct {
            int (*contar)(const void*);
            const void* (*item)(const void*, int);
            void* (*novo)(void*);  // appends a new item made by its constructor
        } lista;
        struct {
            int (*contar)(const void*);
            const std::string& (*item)(const void*, int);
            void (*novo)(void*, std::string&&);
        } textos;
    } acesso;
};

struct TClasseModelo {
    std::string_view nome;
    std::span<const TMembroModelo> membros;   // in JSON order (own first, then the base's)
    std::span<const uint16_t> porNome;        // member indexes, sorted by name
    void* (*criar)();                         // a new object made by the constructor
    void (*liberar)(void*);
    // The index of the member of that name (exact); -1 when the class has none.
    int Indice(std::string_view nome) const;
};

std::span<const TClasseModelo* const> ClassesModelo();
const TClasseModelo* ClasseModelo(std::string_view nome);
std::span<const TEnumeracao* const> Enumeracoes();
const TEnumeracao* Enumeracao(std::string_view nome);

}  // namespace vq

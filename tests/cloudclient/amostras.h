#pragma once
// Models filled through their descriptions, for the tests that go over every class.
#include <memory>
#include <string>

#include "cloudclient/models/descricao.h"
#include "platform/datetime.h"

namespace testing_cloud {

// An object of a described class, freed with it.
class ModeloGenerico {
public:
    explicit ModeloGenerico(const vq::TClasseModelo& c) : classe_(&c), obj_(c.criar()) {}
    ~ModeloGenerico() { classe_->liberar(obj_); }
    ModeloGenerico(const ModeloGenerico&) = delete;
    ModeloGenerico& operator=(const ModeloGenerico&) = delete;
    void* Get() const { return obj_; }

private:
    const vq::TClasseModelo* classe_;
    void* obj_;
};

// Sets every member that is read from JSON to a value unlike its constructor's: texts with
// accents, quotes, backslashes and control characters, numbers with decimals, the last value
// of each enumeration, dates with and without a time of day, owned objects filled the same
// way and lists of two filled items (down to `profundidade` levels).
inline void Preencher(const vq::TClasseModelo& c, void* m, int semente, int profundidade = 3) {
    using vq::TTipoMembro;
    int n = semente;
    for (const vq::TMembroModelo& mb : c.membros) {
        ++n;
        if (!mb.lido || !mb.escrito) continue;
        const auto& a = mb.acesso;
        switch (mb.tipo) {
            case TTipoMembro::Texto:
                a.texto.gravar(m, std::string(mb.nome) + " ação \"x\" \\ \n\t" + std::to_string(n));
                break;
            case TTipoMembro::Inteiro: a.inteiro.gravar(m, n % 3 == 0 ? -n * 7 : n * 1000 + 7); break;
            case TTipoMembro::Real: a.real.gravar(m, n * 1.25 + 0.1); break;
            case TTipoMembro::Fixo: a.fixo.gravar(m, plat::Currency::FromRaw(123456789LL + n)); break;
            case TTipoMembro::Logico: a.logico.gravar(m, true); break;
            case TTipoMembro::Data:
                a.real.gravar(m, n % 2 ? plat::EncodeDateTime(2024, 3, 1 + n % 28, n % 24, 7, 9, 0)
                                       : plat::EncodeDate(2023, 12, 1 + n % 28));
                break;
            case TTipoMembro::Enumeracao:
                a.enumeracao.gravar(m, static_cast<int>(mb.enumeracao->valores.size()) - 1);
                break;
            case TTipoMembro::Objeto:
                if (profundidade > 0) Preencher(mb.classe(), a.objeto.gravar(m), n, profundidade - 1);
                break;
            case TTipoMembro::Lista:
                if (profundidade > 0)
                    for (int i = 0; i < 2; ++i) Preencher(mb.classe(), a.lista.novo(m), n + i, profundidade - 1);
                break;
            case TTipoMembro::Textos:
                a.textos.novo(m, "um");
                a.textos.novo(m, "");
                break;
        }
    }
}

}  // namespace testing_cloud

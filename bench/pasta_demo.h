#pragma once
// A scratch program folder holding a demonstration month (make_demo_db), for the benchmarks that
// run the program's own data access over it: built once, removed with everything in it at the end.
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/configuration.h"
#include "platform/files.h"
#include "tools/demo-db/demo_db.h"

namespace bench {

class PastaDemo {
public:
    // Builds the month of `opcoes` (its folder is made here).
    explicit PastaDemo(demo::Options opcoes) {
        std::string modelo = plat::TempFolder() + "zq-bench-XXXXXX";
        if (!mkdtemp(modelo.data())) std::abort();
        pasta_ = modelo;
        opcoes.folder = pasta_;
        const auto inicio = std::chrono::steady_clock::now();
        resumo_ = demo::Build(opcoes);
        std::fprintf(stderr, "demonstration month built in %.0f s: %lld notes (%.0f MB), %lld sales, %lld cloud notes\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(),
                     static_cast<long long>(resumo_.notes),
                     static_cast<double>(std::filesystem::file_size(resumo_.localFile)) / 1e6,
                     static_cast<long long>(resumo_.posSales), static_cast<long long>(resumo_.cloudNotes));
        malloc_trim(0);  // what the build freed goes back, so the benchmarks' memory figures start low
    }
    ~PastaDemo() {
        TZarpelResources::ReleaseInstance();
        plat::OverrideProgramFolder("");
        std::error_code ignorado;
        std::filesystem::remove_all(pasta_, ignorado);
    }
    PastaDemo(const PastaDemo&) = delete;
    PastaDemo& operator=(const PastaDemo&) = delete;

    // Makes the folder the program folder, with this configuration file.
    void Configurar(const std::string& json) const {
        plat::OverrideProgramFolder(pasta_);
        TZarpelResources::ReleaseInstance();
        plat::WriteFileAtomic(plat::JoinPath(pasta_, "Velquarine_NFCe_Lantero.json"), json);
    }
    const demo::Summary& Resumo() const { return resumo_; }

private:
    std::string pasta_;
    demo::Summary resumo_;
};

}  // namespace bench

#pragma once
// A zip archive built in memory: each entry is compressed with Deflate as it is added, so the
// archive holds only compressed bytes until it is saved whole. Entry names are UTF-8 (flagged
// so in the archive); past 65,535 entries or 4 GiB the archive takes the Zip64 records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace app::services {

class ZipEmMemoria {
public:
    // `modificacao`: the date and time recorded for every entry (local time).
    explicit ZipEmMemoria(plat::TDateTime modificacao);
    ZipEmMemoria(const ZipEmMemoria&) = delete;
    ZipEmMemoria& operator=(const ZipEmMemoria&) = delete;

    // Adds a file entry. Raises plat::Exception for a name that would leave the archive's root
    // (see plat::IsSafeEntryName) or names a folder.
    void Adicionar(const std::string& nome, std::string_view bytes);
    std::size_t Quantidade() const { return entradas_.size(); }

    // Writes the central directory and gives the whole archive; the object is spent afterwards.
    std::string Finalizar();

private:
    struct Entrada {
        std::string nome;
        uint32_t crc = 0;
        uint64_t tamanhoCompactado = 0;
        uint64_t tamanho = 0;
        uint64_t posicao = 0;  // of the local header
    };

    std::string dados_;
    std::vector<Entrada> entradas_;
    uint16_t dosHora_ = 0, dosData_ = 0;
    bool finalizado_ = false;
};

}  // namespace app::services

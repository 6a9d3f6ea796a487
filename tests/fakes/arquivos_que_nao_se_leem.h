#pragma once
// Paths an XML file reader must refuse at once, naming the file and what it is, without
// waiting and without reading more than the size limit: a FIFO with no writer, a device, a
// folder and a sparse file of 200 MB. And how much this process has read through the system,
// to see that a refusal read next to nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "platform/files.h"

namespace fakes {

struct TArquivoQueNaoSeLe {
    const char* nome;
    std::string caminho;
    std::string recusa;  // the message the reader raises
};

// The four paths, made in a scratch folder of their own; `nota` is written into the sparse
// file's first bytes. A path that cannot be made raises std::runtime_error saying which and
// why: a test over fewer cases would pass having checked nothing.
inline constexpr std::size_t kArquivosQueNaoSeLeem = 4;
inline std::vector<TArquivoQueNaoSeLe> ArquivosQueNaoSeLeem(const std::string& nota) {
    const std::string pasta = NewScratchFolder("naocomuns");
    const std::string grande = pasta + "grande.xml", fifo = pasta + "fila.xml", folder = pasta + "pasta.xml";
    const auto exigir = [](bool feito, const std::string& oQue) {
        if (!feito) throw std::runtime_error("could not make " + oQue + ": " + std::strerror(errno));
    };
    plat::WriteFileAtomic(grande, nota);
    exigir(::truncate(grande.c_str(), 200l * 1024 * 1024) == 0, "the sparse file " + grande);
    exigir(::mkfifo(fifo.c_str(), 0600) == 0, "the FIFO " + fifo);
    exigir(plat::ForceDirectories(folder), "the folder " + folder);
    const auto naoLido = [](const std::string& arquivo, const std::string& porque) {
        return "Não foi possível ler o arquivo \"" + arquivo + "\": " + porque;
    };
    return {
        {"a FIFO without a writer", fifo, naoLido(fifo, "é um FIFO (pipe), não um arquivo comum.")},
        {"a device", "/dev/zero", naoLido("/dev/zero", "é um dispositivo, não um arquivo comum.")},
        {"a folder", folder, naoLido(folder, "é uma pasta, não um arquivo.")},
        {"a sparse file over the limit", grande,
         naoLido(grande, "o XML tem 200,0 MB (209.715.200 bytes); o limite é de 5 MB (5.242.880 bytes).")},
    };
}

// The bytes this process has read through the system so far.
inline unsigned long long BytesLidosPeloProcesso() {
    const std::string io = plat::ReadFileBytes("/proc/self/io");
    return std::stoull(io.substr(io.find("rchar:") + 6));
}

}  // namespace fakes

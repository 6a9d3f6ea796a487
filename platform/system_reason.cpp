/*
 * Turns an errno into a Portuguese phrase for the operator. Common file and folder errors each map
 * to a fixed phrase. Any other errno falls back to its number plus the system's own text, which is
 * read through a thread-safe strerror_r whichever of its two forms the C library declares.
 */
#include "platform/system_reason.h"

#include <cerrno>
#include <cstring>

#include "platform/format.h"

namespace plat {

namespace {

// strerror_r comes in two forms (GNU's returns the text, the XSI one fills the buffer);
// strerror itself is not safe across threads for the numbers it does not know.
[[maybe_unused]] const char* TextOf(const char* gnu, const char*) { return gnu; }
// Overload resolution on strerror_r's return type picks the matching TextOf, and the other stays
// unused. A nonzero XSI result means failure, so the text is then empty.
[[maybe_unused]] const char* TextOf(int xsi, const char* buffer) { return xsi == 0 ? buffer : ""; }

std::string SystemText(int err) {
    // The zeroed buffer leaves the text empty if the GNU form returns a pointer elsewhere without
    // writing here.
    char buffer[256] = {0};
    return TextOf(::strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace

std::string SystemReason(int err) {
    // (EAGAIN and EWOULDBLOCK may be one number, which a switch cannot list twice)
    if (err == EAGAIN || err == EWOULDBLOCK) return "o recurso está ocupado no momento; tente de novo";
    // Each case returns a phrase of its own; the order of the cases does not matter.
    switch (err) {
        case ENOENT: return "o arquivo ou a pasta não existe";
        case EACCES: return "permissão negada";
        case EPERM: return "operação não permitida";
        case EISDIR: return "é uma pasta, não um arquivo";
        case ENOTDIR: return "uma parte do caminho não é uma pasta";
        case EROFS: return "o disco está montado somente para leitura";
        case ENOSPC: return "não há espaço livre no disco";
        case EDQUOT: return "a cota de disco do usuário se esgotou";
        case EMFILE: return "o programa já tem arquivos abertos demais";
        case ENFILE: return "o sistema já tem arquivos abertos demais";
        case EBUSY: return "o arquivo ou o dispositivo está em uso";
        case EEXIST: return "já existe um arquivo com esse nome";
        case ENAMETOOLONG: return "o nome do arquivo ou do caminho é longo demais";
        case ELOOP: return "o caminho tem links simbólicos demais (ou em ciclo)";
        case EIO: return "falha de leitura ou gravação no disco";
        case EXDEV: return "a origem e o destino estão em discos diferentes";
        case ETXTBSY: return "o arquivo está em uso por um programa em execução";
        case EINVAL: return "argumento inválido para a operação";
        case ENXIO: return "o dispositivo ou o endereço não existe";
        case EFBIG: return "o arquivo é grande demais";
        case ENOTEMPTY: return "a pasta não está vazia";
        case EINTR: return "a operação foi interrompida";
        case ENOMEM: return "memória insuficiente";
        case ENODEV: return "o dispositivo não existe";
        case EBADF: return "o arquivo não está aberto para essa operação";
        case ESTALE: return "o arquivo da rede não está mais disponível";
        case EOVERFLOW: return "o arquivo é grande demais para esta operação";
        // An unlisted errno gives "erro <n> do sistema (<system text>)", or empty parentheses when
        // strerror_r fails.
        default: return Format("erro %d do sistema (%s)", err, SystemText(err));
    }
}

}  // namespace plat

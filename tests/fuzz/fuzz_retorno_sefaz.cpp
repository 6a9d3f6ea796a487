// libFuzzer target: the reader of what the tax authority sends back — the consult answer
// (also the send's, renamed) with the event documents it carries, read by the event answer
// reader. It never raises. Nothing may crash or read out of bounds. (The note reader and
// the event reader alone have their own target, fuzz_nfe_reader.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "sefaz/services/ret_cons_sit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    TRetConsSitNFe ret;
    ret.XmlRetorno = in;
    const bool lido = ret.LerXml();
    if (lido && !ret.procEventoNFe()) __builtin_trap();
    if (lido != ret.Erro.empty() && !in.empty()) __builtin_trap();
    (void)InicioDoRetorno(in);
    return 0;
}

// libFuzzer target: the readers of what the tax authority sends back and of loaded notes —
// the consult answer (also the send's, renamed), the event documents it carries, and the
// reading of a note text into the model. The answer readers never raise; the note reader
// raises only its own and the parser's errors. Nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nfe/xml/xml_document.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/ligacao_nfe.h"
#include "sefaz/services/ret_cons_sit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    TRetConsSitNFe ret;
    ret.XmlRetorno = in;
    if (ret.LerXml() && !ret.procEventoNFe()) __builtin_trap();
    (void)InicioDoRetorno(in);
    sefaz::nfexml::TRetEventoNFe evento;
    evento.XmlRetorno = in;
    evento.LerXml();
    nfe::nota::TNFe nfe;
    try {
        sefaz::nfexml::LerNota(in, nfe);
    } catch (const EIbiraXmlException&) {
    } catch (const EIbiraException&) {
    } catch (const plat::Exception&) {
    }
    return 0;
}

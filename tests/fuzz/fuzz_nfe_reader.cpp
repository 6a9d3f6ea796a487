// libFuzzer target: the NF-e reader and the event answer reader on arbitrary documents. A
// note that does not read may only fail with the pack's exceptions; one that reads leaves
// its items numbered by position and its protocol text, when there is one, parseable. The
// event reader never raises, and says why when it answers false.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/reader/ret_env_evento.h"
#include "platform/exception.h"

namespace {

void Evento(const std::string& xml) {
    TRetEventoNFe r;
    r.XmlRetorno = xml;
    if (!r.LerXml() && r.Erro().empty()) std::abort();
    for (const auto& item : r.retEvento)
        if (item.RetInfEvento.XML.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Evento(std::string(reinterpret_cast<const char*>(data), size));
    nfe::nota::TNFe nfe;
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(std::string(reinterpret_cast<const char*>(data), size));
    try {
        leitor.LerXml();
    } catch (const plat::Exception&) {
        return 0;  // parse errors, exact codes, dates and numbers that do not read, missing parts
    }
    for (int i = 0; i < nfe.Det.Count(); ++i)
        if (nfe.Det[i].Prod.nItem != i + 1) std::abort();
    if (!nfe.procNFe.XML_prot().empty()) {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(nfe.procNFe.XML_prot());
    }
    return 0;
}

// libFuzzer target: the NF-e reader on arbitrary documents. A document that does not read
// may only fail with the pack's exceptions; one that reads leaves its items numbered by
// position and its protocol text, when there is one, parseable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/reader/nfe_xml_reader.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

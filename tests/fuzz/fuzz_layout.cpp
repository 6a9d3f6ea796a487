// libFuzzer target: the generic walks over the layout rows on arbitrary documents. Every
// NFe and protNFe element found is read into the model and written back; a document that
// does not read may only fail with the pack's conversion errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nfe/exception.h"
#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/xml/xml_writer.h"

namespace {

class Escritor : public TIbiraXmlWriter {
public:
    Escritor() : TIbiraXmlWriter(nullptr) {}
    bool GerarXml() override { return true; }
};

void Nota(const TIbiraXmlNode& no, double versao) {
    nfe::nota::TNFe nfe;
    nfe::leiaute::TContextoLeitura leitura;
    leitura.versao = versao;
    try {
        nfe::leiaute::Ler_NFe(leitura, &no, nfe);
        nfe::leiaute::Ler_protNFe(leitura, &no, nfe.procNFe);
    } catch (const plat::Exception&) {
        return;  // exact codes and dates that do not read raise the pack's errors
    }
    Escritor w;
    nfe::leiaute::TContextoEscrita escrita{w, versao, "SP"};
    w.Document().Root(nfe::leiaute::Escrever_NFe(escrita, nfe));
    (void)w.Document().Xml();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TIbiraXmlDocument doc;
    try {
        doc.LoadFromXml(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    } catch (const EIbiraXmlException&) {
        return 0;
    }
    // the first byte picks the layout version the walks apply
    static constexpr double kVersoes[] = {2.00, 3.00, 3.10, 4.00};
    Nota(*doc.Root(), kVersoes[data[0] % 4]);
    return 0;
}

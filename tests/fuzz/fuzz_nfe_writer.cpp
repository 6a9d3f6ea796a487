// libFuzzer target: the NF-e writer over notes read from arbitrary documents. The note and
// its protocol are read by the layout walks, the protocol element is also handed to the
// writer as received; the writer must produce a document twice with the same bytes, and may
// fail only with the pack's conversion errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/exception.h"
#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/writer/nfe_xml_writer.h"

namespace {

const TIbiraXmlNode* Achar(const TIbiraXmlNode& raiz, std::string_view nome) {
    if (raiz.LocalName() == nome) return &raiz;
    return raiz.Childrens().FindAnyNs(nome);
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
    // the first byte picks the options: the layout version the note is read in, whether the
    // protocol goes as received, the forcing options and the signature option
    const uint8_t opcoes = data[0];
    static constexpr double kVersoes[] = {2.00, 3.00, 3.10, 4.00};
    const TIbiraXmlNode* nota = Achar(*doc.Root(), "NFe");
    const TIbiraXmlNode* prot = Achar(*doc.Root(), "protNFe");
    nfe::nota::TNFe nfe;
    nfe::leiaute::TContextoLeitura leitura;
    leitura.versao = kVersoes[opcoes % 4];
    try {
        if (nota) nfe::leiaute::Ler_NFe(leitura, nota, nfe);
        if (prot) nfe::leiaute::Ler_protNFe(leitura, prot, nfe.procNFe);
    } catch (const plat::Exception&) {
        return 0;  // exact codes and dates that do not read raise the pack's errors
    }
    if (prot && (opcoes & 4)) nfe.procNFe.XML_prot(prot->OuterXml());
    TNFeXmlWriter w(nfe);
    w.Opcoes()
        .ForcarGerarTagRejeicao938((opcoes & 8) ? TForcarGeracaoTag::fgtSempre : TForcarGeracaoTag::fgtNunca)
        .ForcarGerarTagRejeicao906((opcoes & 16) ? TForcarGeracaoTag::fgtSempre : TForcarGeracaoTag::fgtNunca)
        .ValidarInscricoes((opcoes & 32) != 0)
        .GerarTagAssinatura((opcoes & 64) ? TIbiraTagAssinatura::taSempre : TIbiraTagAssinatura::taSomenteSeAssinada);
    try {
        w.GerarXml();
        const std::string primeira = w.Document().Xml();
        w.GerarXml();
        if (w.Document().Xml() != primeira) std::abort();  // the second writing must give the same bytes
    } catch (const plat::Exception&) {
        return 0;  // dates the calendar cannot hold raise the pack's conversion errors
    }
    return 0;
}

/*
 * Reads a retConsSitNFe answer held in XmlRetorno into the reader's fields, and gives the start of
 * an unreadable answer for error messages. LerXml parses the whole text into a document and takes
 * the root's status fields. It reads the protocol group only for the statuses that carry one and
 * the cancellation group only for 101, 151 and 155. It then rebuilds the events collection from
 * every procEventoNFe child. Any std::exception raised while reading ends up in Erro and a false
 * result.
 */
#include "sefaz/services/ret_cons_sit.h"

#include "nfe/model/namespace_nfe.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_writer.h"
#include "platform/text.h"
#include "sefaz/component/leitura_xml.h"

namespace {

using namespace sefaz::xml;

}  // namespace

// The protocol record is set up with this reader's version, the note element NFe, the envelope
// nfeProc and the NF-e namespace declaration.
TRetConsSitNFe::TRetConsSitNFe(const std::string& v)
    : protNFe(v, "NFe", "nfeProc", std::string("xmlns=\"") + nfe::kNamespaceNFe + "\"") {}

bool TRetConsSitNFe::LerXml() {
    // Reset first so a reading that succeeds leaves Erro empty; an empty answer then returns false
    // with no reason.
    Erro.clear();
    if (XmlRetorno.empty()) return false;
    try {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TIbiraXmlNode* raiz = doc.Root();
        if (!raiz) {
            Erro = "Documento sem elemento raiz.";
            return false;
        }

        versao = ObterConteudoAtributo(raiz->Attributes().Items("versao"));
        verAplic = Texto(raiz, "verAplic");
        tpAmb = Ambiente(raiz);
        cUF = Inteiro(raiz, "cUF");
        nRec = Texto(raiz, "nRec");
        cStat = Inteiro(raiz, "cStat");
        xMotivo = Texto(raiz, "xMotivo");
        dhRecbto = DataHora(raiz, "dhRecbto");
        chNfe = Texto(raiz, "chNFe");

        if (cStat == 100 || cStat == 101 || cStat == 104 || cStat == 150 || cStat == 151 || cStat == 155) {
            if (const TIbiraXmlNode* prot = Filho(raiz, "protNFe")) {
                // as the authority wrote it, for the nfeProc envelope it goes into
                XMLprotNFe = nfe::xml::TextoDoElemento(XmlRetorno, prot->XmlNode(), nfe::xml::TNamespaces::NoEnvelope);
                if (const TIbiraXmlNode* inf = Filho(prot, "infProt")) {
                    protNFe.tpAmb = Ambiente(inf);
                    protNFe.verAplic = Texto(inf, "verAplic");
                    protNFe.chDFe = Texto(inf, "chNFe");
                    protNFe.dhRecbto = DataHora(inf, "dhRecbto");
                    protNFe.nProt = Texto(inf, "nProt");
                    protNFe.digVal = Texto(inf, "digVal");
                    protNFe.cStat = Inteiro(inf, "cStat");
                    protNFe.xMotivo = Texto(inf, "xMotivo");
                    protNFe.cMsg = Inteiro(inf, "cMsg");
                    protNFe.xMsg = Texto(inf, "xMsg");
                }
            }
        }

        // Zeroed on each reading, so a status without the group leaves cStat 0 to say no
        // cancellation was read.
        retCancNFe.cStat = 0;
        if (cStat == 101 || cStat == 151 || cStat == 155) {
            if (const TIbiraXmlNode* inf = Filho(Filho(raiz, "retCancNFe"), "infCanc")) {
                retCancNFe.tpAmb = Ambiente(inf);
                retCancNFe.verAplic = Texto(inf, "verAplic");
                retCancNFe.cStat = Inteiro(inf, "cStat");
                retCancNFe.xMotivo = Texto(inf, "xMotivo");
                retCancNFe.cUF = Inteiro(inf, "cUF");
                retCancNFe.chNFE = Texto(inf, "chNFe");
                retCancNFe.dhRecbto = DataHora(inf, "dhRecbto");
                retCancNFe.nProt = Texto(inf, "nProt");
            }
        }

        // A fresh collection on each reading, so events of an earlier answer never stay among this
        // one's.
        procEventoNFe_ = std::make_unique<TRetEventoNFeCollection>();
        bool eventosLidos = true;
        for (const TIbiraXmlNode* ev : raiz->Childrens().FindAllAnyNs("procEventoNFe")) {
            TRetEventoNFe& e = procEventoNFe_->New().RetEventoNFe;
            // on its own with the namespaces it uses, so that the authority's signature on it
            // still verifies
            e.XmlRetorno = nfe::xml::TextoDoElemento(XmlRetorno, ev->XmlNode(), nfe::xml::TNamespaces::Usados);
            e.XML = e.XmlRetorno;
            // Only the first failing event sets Erro. Count already includes the new item, so the
            // index is 1-based: a failure of the second procEventoNFe gives "Evento 2 ilegível:
            // ...".
            if (!e.LerXml() && eventosLidos) {
                eventosLidos = false;
                Erro = "Evento " + std::to_string(procEventoNFe_->Count()) + " ilegível: " + e.Erro();
            }
        }
        return eventosLidos;
    } catch (const std::exception& e) {
        Erro = e.what();
        return false;
    }
}

std::string InicioDoRetorno(const std::string& retorno) {
    constexpr std::size_t kMaximo = 200;
    std::string inicio = plat::Trim(retorno.substr(0, kMaximo));
    // never cut a character of the UTF-8 text in half
    while (!inicio.empty() && !plat::IsValidUtf8(inicio)) inicio.pop_back();
    // Example: a 250-byte answer whose 200th byte starts a two-byte character leaves that lone
    // byte at the end, and it is dropped, so 199 bytes and "..." come back. The dots depend only
    // on the answer being longer than 200 bytes.
    return retorno.size() > kMaximo ? inicio + "..." : inicio;
}

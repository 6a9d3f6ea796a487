// The NF-e reader over notes written by other programs: every value of every element
// kept, the roots and the envelope, the version switches, the choice of the ICMS group
// with its re-mapping, unknown codes kept with an alert, and the reader's failures.
#include <gtest/gtest.h>

#include "nfe/exception.h"
#include "nfe/model/layout_generated.h"
#include "nfe/nfce_assinada.h"
#include "nfe/reader/conferencia.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;
using nfe::leiaute::G;
using nfe::leiaute::Grupo;

std::string Fixture(const std::string& nome) { return plat::ReadFileBytes(testing_nfe::FixturePath(nome)); }

// Reads the text into `nfe`; the reader's alerts come back.
std::vector<std::string> Ler(const std::string& xml, TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    EXPECT_TRUE(leitor.LerXml());
    return leitor.Alertas();
}

// The note element and the protocol of a document, checked value by value.
testing_nfe::TConferencia Conferir(const std::string& xml, const TNFe& nfe) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(xml);
    const TIbiraXmlNode* raiz = doc.Root();
    const TIbiraXmlNode* nota = raiz->Name() == "NFe" ? raiz : raiz->Childrens().Find("NFe");
    testing_nfe::TConferencia r;
    if (nota) testing_nfe::Conferir(*nota, Grupo(G::NFe), &nfe, nfe.infNFe.Versao, r);
    if (const TIbiraXmlNode* prot = raiz->Childrens().Find("protNFe"))
        testing_nfe::Conferir(*prot, Grupo(G::protNFe), &nfe.procNFe, nfe.infNFe.Versao, r);
    return r;
}

std::string Juntar(const std::vector<std::string>& v) {
    std::string t;
    for (const auto& s : v) t += s + "\n";
    return t;
}

TEST(NFeXmlReader, EveryValueOfEveryElementIsKept) {
    struct Caso {
        const char* arquivo;
        int minimo;  // values compared at least
        std::vector<std::string> divergencias;  // what the reader changes on purpose
    } casos[] = {
        {"nfce.xml", 60, {}},
        {"nfce_proc_v400.xml", 100, {}},
        {"nfe_icms_v400.xml", 700, {}},
        {"nfe_simples_proc_v400.xml", 200, {}},
        // a name whose ampersand the file escaped twice is read with it decoded
        {"nfe_servico_reforma_procNFe.xml", 300, {"/NFe/infNFe/dest/xNome: 'JOSE &amp; FILHOS' / 'JOSE & FILHOS'"}},
        {"nfe_v310.xml", 80, {}},
        {"nfe_v200.xml", 80, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        const std::string xml = Fixture(caso.arquivo);
        TNFe nfe;
        EXPECT_TRUE(Ler(xml, nfe).empty());
        const auto r = Conferir(xml, nfe);
        EXPECT_EQ(r.divergencias, caso.divergencias) << Juntar(r.divergencias);
        EXPECT_TRUE(r.semLinha.empty()) << Juntar(r.semLinha);
        for (const auto& s : r.semMembro)
            EXPECT_TRUE(plat::EndsWith(s, "/Signature") || plat::EndsWith(s, "/@versao") || plat::EndsWith(s, "/@Id")) << s;
        EXPECT_GE(r.conferidos, caso.minimo);
    }
}

}  // namespace

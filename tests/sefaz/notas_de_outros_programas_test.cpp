// Notes as other programs write them, each read by the notes collection, written (a signed
// one is kept as it is) and enveloped with its protocol: every signed one still verifies with
// xmlsec1, every value of the original is in the envelope (but for what is changed on
// purpose, listed case by case), and what the reader did not read is named in the alerts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "componente_support.h"
#include "nfe/model/dfe_util.h"
#include "nfe/xml/xml_document.h"
#include "security_support.h"

namespace {

const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

std::string Dados(const std::string& nome) {
    return plat::TrimRight(plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/" + nome));
}

using sectest::AssinadaPeloXmlsec;
using sectest::Trocado;

std::string Protocolo(const std::string& chave, const std::string& digVal) {
    return "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000123\"><tpAmb>2</tpAmb><verAplic>SP_NFCE_PL_009_V400"
           "</verAplic><chNFe>" + chave + "</chNFe><dhRecbto>2024-05-20T10:15:31-03:00</dhRecbto><nProt>"
           "135240000000123</nProt><digVal>" + digVal + "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da "
           "NF-e</xMotivo></infProt></protNFe>";
}

std::string Entre(const std::string& texto, const std::string& abre, const std::string& fecha) {
    const std::size_t a = texto.find(abre);
    const std::size_t b = texto.find(fecha, a);
    return a == std::string::npos || b == std::string::npos ? std::string()
                                                            : texto.substr(a + abre.size(), b - a - abre.size());
}

// An authorised nfeProc whose NFe declares no namespace of its own: it inherits the
// layout's from the envelope, as the authorities and many programs write it.
std::string NfeProcHerdandoONamespace() {
    const std::string assinada = AssinadaPeloXmlsec(Dados("nfce.xml"));
    const std::string nfe = Trocado(assinada.substr(assinada.find("<NFe")), "<NFe xmlns=\"" + kNs + "\">", "<NFe>");
    const std::string chave = ExtrairURI(nfe, "infNFe", "Id").substr(3);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"" + kNs + "\">" +
           plat::TrimRight(nfe) + Protocolo(chave, Entre(nfe, "<DigestValue>", "</DigestValue>")) + "</nfeProc>";
}

// A value as compared: a decimal number without its trailing zeros ("1.2500" is "1.25").
std::string Normalizado(std::string v) {
    v = plat::Trim(v);
    static const std::regex decimal("-?[0-9]+\\.[0-9]+");
    if (std::regex_match(v, decimal)) {
        while (v.back() == '0') v.pop_back();
        if (v.back() == '.') v.pop_back();
    }
    return v;
}

// Every value of a document: each element that holds text only, and each attribute, as
// "name=value" with the number of times it occurs.
std::map<std::string, int> Valores(const std::string& xml) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(xml);
    std::map<std::string, int> valores;
    std::function<void(const TIbiraXmlNode&)> visitar = [&](const TIbiraXmlNode& no) {
        for (int i = 0; i < no.Attributes().Count(); ++i)
            ++valores["@" + no.Attributes().At(i)->Name() + "=" + Normalizado(no.Attributes().At(i)->Content())];
        bool soTexto = true;
        for (const TIbiraXmlNode* f : no.Childrens()) {
            if (f->NodeType() != TIbiraXmlNodeType::ntElement) continue;
            soTexto = false;
            visitar(*f);
        }
        if (soTexto) ++valores[no.LocalName() + "=" + Normalizado(no.Content())];
    };
    visitar(*doc.Root());
    return valores;
}

// The values of the original that the output lacks (each as often as it is missing).
std::vector<std::string> Faltando(const std::string& original, const std::string& saida) {
    const auto antes = Valores(original), depois = Valores(saida);
    std::vector<std::string> faltam;
    for (const auto& [valor, vezes] : antes) {
        const auto d = depois.find(valor);
        for (int i = d == depois.end() ? 0 : d->second; i < vezes; ++i) faltam.push_back(valor);
    }
    return faltam;
}

std::string Linhas(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
}

struct Caso {
    const char* nome;
    std::function<std::string()> nota;
    bool assinada;                        // signed by the program that wrote it
    std::vector<std::string> mudancas;    // values of the original the envelope changes on purpose
    std::vector<std::string> naoLidos;    // paths the reader's alerts name
    std::vector<std::string> alertas;     // what the writer's alerts must say
    bool validaNoEsquema = true;          // the signed NFe validates against the shipped schema
};

const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        {"nfeProc autorizado cujo NFe herda o namespace", NfeProcHerdandoONamespace, true},
        {"assinada pelo xmlsec1 com o prefixo ds:", [] { return AssinadaPeloXmlsec(Dados("nfce.xml"), "ds"); }, true},
        {"imposto seletivo com pISEspec", [] { return Dados("nfce_pisespec.xml"); }, false},
        {"CPF do destinatário com 12 dígitos", [] { return Dados("nfce_cpf_12_digitos.xml"); }, false,
         {}, {}, {"ID:E03/CPF(", "Tamanho maior que o máximo permitido [123456789012]"}, false},
        {"NF-e cujo destinatário só tem idEstrangeiro vazio", [] { return Dados("nfe_id_estrangeiro_vazio.xml"); },
         false},
        // an element of the layout 2.00 beside its 4.00 successor: the reader does not read it
        // in a 4.00 note, and the alert says so, with its value
        {"elemento que o leitor não lê",
         [] { return Trocado(Dados("nfce.xml"), "<dhEmi>", "<dEmi>2024-05-20</dEmi><dhEmi>"); }, false,
         {"dEmi=2024-05-20"}, {"infNFe/ide/dEmi(Elemento não lido) - Não lido: uma nota gerada de novo não o terá "
                               "[2024-05-20]"}},
    };
    return casos;
}

}  // namespace

TEST(NotasDeOutrosProgramas, SaoLidasEscritasEEnvelopadasSemPerderValorNemAssinatura) {
    for (const Caso& caso : Casos()) {
        SCOPED_TRACE(caso.nome);
        const std::string original = caso.nota();
        auto nfe = comptest::NovoComponente();
        nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC).RetirarAcentos(false);
        TNotasFiscais& notas = nfe->NotasFiscais();
        ASSERT_TRUE(notas.LoadFromString(original));
        ASSERT_EQ(notas.Count(), 1);
        NotaFiscal& n = notas.Items(0);

        // What the reader did not read is named; nothing else is said to be unread.
        for (const std::string& caminho : caso.naoLidos)
            EXPECT_NE(n.Alertas().find(caminho), std::string::npos) << n.Alertas();
        if (caso.naoLidos.empty()) EXPECT_EQ(n.Alertas().find("Elemento não lido"), std::string::npos) << n.Alertas();

        // A note signed elsewhere is taken for signed and is neither written nor signed again.
        EXPECT_EQ(n.Assinada(), caso.assinada);
        if (caso.assinada) {
            const std::string lida = n.XMLOriginal();
            n.Assinar();
            EXPECT_EQ(n.XMLAssinado(), lida);
            // (an authorised one is enveloped again below)
            if (n.NFe().procNFe.nProt().empty()) EXPECT_EQ(n.GerarXML(), lida);
            std::string saida;
            EXPECT_TRUE(comptest::XmlsecVerifica(n.XMLOriginal(), &saida)) << saida;
        } else {
            n.Assinar();
            for (const std::string& a : caso.alertas) EXPECT_NE(n.Alertas().find(a), std::string::npos) << n.Alertas();
        }
        if (caso.validaNoEsquema) EXPECT_NO_THROW(n.Validar()) << n.ErroValidacaoCompleto();

        // Enveloped with its protocol (an authorised note with the one it has).
        TProcNFe& prot = n.NFe().procNFe;
        if (prot.nProt().empty()) {
            prot.tpAmb(TIbiraTipoAmbiente::taHomologacao).verAplic("SP_NFCE_PL_009_V400").chNFe(n.NumID());
            prot.dhRecbto(plat::EncodeDateTime(2024, 5, 20, 10, 15, 31, 0)).dhRecbtoFuso("-03:00");
            prot.nProt("135240000000123").digVal(n.NFe().signature.DigestValue).cStat(100);
            prot.xMotivo("Autorizado o uso da NF-e").Versao("4.00");
        }
        std::string envelope;
        ASSERT_NO_THROW(envelope = n.GerarXML());
        EXPECT_NE(envelope.find("<nfeProc"), std::string::npos) << envelope;
        std::string saida;
        EXPECT_TRUE(comptest::XmlsecVerifica(envelope, &saida)) << saida << "\n" << envelope;
        std::string erro;
        EXPECT_TRUE(nfe->SSL().Validar(envelope, comptest::kSchemaFolder + "procNFe_v4.00.xsd", erro) ||
                    !caso.validaNoEsquema)
            << erro;
        EXPECT_EQ(Linhas(Faltando(original, envelope)), Linhas(caso.mudancas));

        // and the envelope reads back as the same note
        auto outro = comptest::NovoComponente();
        ASSERT_TRUE(outro->NotasFiscais().LoadFromString(envelope));
        NotaFiscal& relida = outro->NotasFiscais().Items(0);
        EXPECT_TRUE(relida.Assinada());
        EXPECT_EQ(relida.GerarXML(), relida.XMLOriginal());
        EXPECT_EQ(relida.NFe().Dest.TagDocumento, n.NFe().Dest.TagDocumento);
        EXPECT_EQ(relida.NFe().Det[0].Imposto.ISel.pISEspec, n.NFe().Det[0].Imposto.ISel.pISEspec);
    }
}

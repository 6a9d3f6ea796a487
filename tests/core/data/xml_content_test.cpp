// A note's XML as stored in the local database by any program (UTF-8, ISO-8859-1 under its
// declaration, UTF-16 in either order with its mark; CR LF or LF line ends), read back by the
// data-access object: in the stored encoding, less the breaks of that encoding (a signed note
// keeping those inside its root), as the notes collection then loads and verifies it; a note
// the collection refuses is given back as stored, so that the refusal names the stored line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/data/nota_eletronica.h"
#include "core/data/xml_content.h"
#include "fakes/codificado.h"
#include "local_db.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/componente_support.h"
#include "sefaz/security_support.h"

namespace {

// How a program wrote the note's text: its declaration, and its UTF-8 characters as bytes.
struct Codificacao {
    const char* nome;
    const char* declarada;
    std::function<std::string(const std::string&)> bytes;
};
const Codificacao kCodificacoes[] = {
    {"UTF-8", "UTF-8", [](const std::string& t) { return t; }},
    {"ISO-8859-1", "ISO-8859-1", [](const std::string& t) { return plat::Utf8ToAnsi(t); }},
    {"UTF-16LE", "UTF-16", [](const std::string& t) { return "\xFF\xFE" + fakes::Codificado(t, "UTF-16LE"); }},
    {"UTF-16BE", "UTF-16", [](const std::string& t) { return "\xFE\xFF" + fakes::Codificado(t, "UTF-16BE"); }},
};

// The fixture note written as lines: a break before each group and before the issuer's name,
// and one inside its additional information. The NFe element, breaks as LF.
std::string NotaEmLinhas() {
    std::string nota = comptest::NotaFixture();
    for (const char* antes : {"<infNFe ", "<ide>", "<emit>", "<xNome>", "<det ", "<total>", "<transp>", "<pag>",
                              "<infAdic>", "</infNFe>"})
        nota = sectest::Trocado(nota, antes, std::string("\n") + antes);
    return sectest::Trocado(nota, "café; obs", "café;\nobs");
}

// The same, signed by xmlsec1 with the test company's certificate as it stands (breaks and all;
// declared UTF-8, so that xmlsec1 writes the accents as they are).
std::string NotaAssinadaEmLinhas() {
    static const std::string assinada = comptest::ElementoNFe(
        sectest::AssinadaPeloXmlsec("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + NotaEmLinhas()));
    return assinada;
}

std::string ComQuebras(const std::string& texto, const char* quebra) { return plat::ReplaceAll(texto, "\n", quebra); }

std::string SemQuebras(std::string texto) {
    std::erase(texto, '\r');
    std::erase(texto, '\n');
    return texto;
}

// The stored note read back by the data-access object from a SQLite local database.
std::string LidaDoBanco(const std::string& guardada) {
    static int n = 0;
    static const testing_app::LocalDb db;
    const std::string chave = plat::Format("K%d", ++n);
    TZarpelModeloNotaEletronica nota;
    const auto dao = db.Factory()->IdEmpresa("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
    dao->NotaEletronicaContent()->Salvar(nota, chave, guardada);
    const std::string lida = dao->NotaEletronica()->XmlContent(chave);
    EXPECT_EQ(dao->NotaEletronica()->XmlContentStream(chave), lida);
    return lida;
}

// One note stored by one writer (its encoding, its line ends), signed or not: read back in its
// own encoding, a signed one whole inside its root, and loaded by the collection (which verifies
// the signature); the same note broken at its issuer's name is given back as stored, and the
// collection's refusal names the line of that name in the stored text.
void LidaComoGuardada(const Codificacao& c, const char* quebra, bool assinada) {
    const std::string declaracao = plat::Format("<?xml version=\"1.0\" encoding=\"%s\"?>", c.declarada);
    const std::string nfe = ComQuebras(assinada ? NotaAssinadaEmLinhas() : NotaEmLinhas(), quebra);
    const std::string texto = declaracao + quebra + nfe + quebra;
    const std::string lida = LidaDoBanco(c.bytes(texto));
    ASSERT_NE(nfe.find("Açúcar"), std::string::npos);
    EXPECT_EQ(lida, c.bytes(declaracao + (assinada ? nfe : SemQuebras(nfe))));

    auto componente = comptest::NovoComponente();
    TNotasFiscais& notas = componente->NotasFiscais();
    bool carregou = false;
    ASSERT_NO_THROW(carregou = notas.LoadFromString(lida));
    ASSERT_TRUE(carregou);
    EXPECT_EQ(notas.Items(0).NFe().InfAdic.infCpl,
              assinada ? "Açúcar & café;\nobs vazia:" : "Açúcar & café;obs vazia:");
    if (assinada) {
        EXPECT_TRUE(notas.Items(0).VerificarAssinatura()) << notas.Items(0).ErroValidacao();
        std::string saida;
        EXPECT_TRUE(comptest::XmlsecVerifica(lida, &saida)) << saida;
    }

    // broken: the issuer's name closed by another name
    const std::string quebrada = sectest::Trocado(texto, "</xNome>", "</xNom>");
    const std::string guardada = c.bytes(quebrada);
    EXPECT_EQ(LidaDoBanco(guardada), guardada);
    const auto antes = quebrada.substr(0, quebrada.find("<xNome>"));
    const auto linha = static_cast<int>(std::count(antes.begin(), antes.end(), '\n')) + 1;
    const std::string erro = comptest::Erro<EIbiraXmlException>(
        [&] { comptest::NovoComponente()->NotasFiscais().LoadFromString(LidaDoBanco(guardada)); });
    EXPECT_NE(erro.find(plat::Format("xNome line %d and xNom", linha)), std::string::npos) << erro;
}

}  // namespace

TEST(XmlContent, ANoteStoredInAnyEncodingIsReadBackInItAndItsRefusalNamesTheStoredLine) {
    for (const Codificacao& c : kCodificacoes)
        for (const char* quebra : {"\r\n", "\n"})
            for (const bool assinada : {true, false}) {
                SCOPED_TRACE(plat::Format("%s, %s, %s", c.nome, quebra[0] == '\r' ? "CR LF" : "LF",
                                          assinada ? "assinada" : "sem assinatura"));
                LidaComoGuardada(c, quebra, assinada);
            }
}

// A text whose line breaks cannot go without its reading changing comes back as stored: one
// the reading refuses (the loader then says why, naming the stored place), and one whose breaks
// stand where the markup needs a blank (the loader reads it as stored).
TEST(XmlContent, ATextTheReadingRefusesOrNeedsItsBreaksComesBackAsStored) {
    const std::string nota = NotaEmLinhas();
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const std::string quebraNaAbertura = sectest::Trocado(nota, "<infNFe versao", "<infNFe\r\nversao");
    const struct {
        const char* nome;
        std::string guardada;
        const char* recusa;  // what the loader says of it; null: it loads
    } casos[] = {
        {"a break between an element's name and its first attribute", utf8 + quebraNaAbertura, nullptr},
        {"the same in UTF-16",
         "\xFF\xFE" + fakes::Codificado("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + quebraNaAbertura, "UTF-16LE"),
         nullptr},
        {"a break inside the declaration", "<?xml version=\"1.0\"\r\nencoding=\"UTF-8\"?>\r\n" + nota, nullptr},
        {"UTF-32 with its mark", fakes::Codificado("\xEF\xBB\xBF" + utf8 + nota, "UTF-32LE"),
         "O XML está numa codificação que o programa não lê (UTF-32 ou EBCDIC)."},
        {"an encoding the program does not read",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" + nota, "\"Shift_JIS\", que o programa não lê"},
        {"bytes not of the declared encoding",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n" + plat::Utf8ToAnsi(nota),
         "Os bytes do XML não são da codificação que ele declara."},
        {"a text that is no XML", "Nota 123\r\nsem XML\r\n", "Start tag expected"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string lida = LidaDoBanco(c.guardada);
        EXPECT_EQ(lida, c.guardada);
        auto componente = comptest::NovoComponente();
        if (!c.recusa) {
            EXPECT_NO_THROW(componente->NotasFiscais().LoadFromString(lida));
            EXPECT_EQ(componente->NotasFiscais().Count(), 1);
            continue;
        }
        const std::string erro =
            comptest::Erro<EIbiraXmlException>([&] { componente->NotasFiscais().LoadFromString(lida); });
        EXPECT_NE(erro.find(c.recusa), std::string::npos) << erro;
    }
}

// The notes collection: splitting a text into its documents, the texts of a note, the
// model read from it, signing with the QR code, and validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "componente_support.h"
#include "fakes/arquivos_que_nao_se_leem.h"
#include "fakes/codificado.h"
#include "fakes/custo.h"
#include "fakes/error_message.h"
#include "nfe/nfce_assinada.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "nfe/xml/gerador.h"
#include "nfe/xml/tamanho_xml.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "sefaz/component/dfe_exception.h"
#include "security_support.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::unique_ptr<TIbiraNFe> Componente() {
    auto nfe = comptest::NovoComponente();
    nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC);
    return nfe;
}

std::string NfeProc(const std::string& nfe) {
    return "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000123\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_009_V4"
           "</verAplic><chNFe>35240511222333000181650010000001231123456702</chNFe><dhRecbto>2024-05-20T10:15:31-03:00"
           "</dhRecbto><nProt>135240000000123</nProt><digVal>x1qqSJlo6GsBaI7zp6dlNhu3pz8=</digVal><cStat>100</cStat>"
           "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

// A text's characters in UTF-16, little-endian, without a mark.
std::string EmUtf16(const std::string& utf8) {
    std::string out;
    for (char32_t c : plat::Utf8ToCodePoints(utf8)) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

using fakes::Codificado;

// "linha L, coluna C" of a byte of a text, the column in bytes, as a message names the place.
std::string OndeNoTexto(const std::string& texto, std::size_t posicao) {
    const std::string antes = texto.substr(0, std::min(posicao, texto.size()));
    const auto linha = std::count(antes.begin(), antes.end(), '\n') + 1;
    const std::size_t quebra = antes.rfind('\n');
    const std::size_t coluna = quebra == std::string::npos ? antes.size() + 1 : antes.size() - quebra;
    return "linha " + std::to_string(linha) + ", coluna " + std::to_string(coluna);
}

// The first byte of a text beyond US-ASCII.
std::size_t PrimeiroAlemDoAscii(const std::string& texto) {
    return static_cast<std::size_t>(
        std::find_if(texto.begin(), texto.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        texto.begin());
}

// Where two texts first differ, with a little of each from there; empty when they are equal.
std::string OndeDifere(const std::string& a, const std::string& b) {
    if (a == b) return {};
    const auto onde = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    const std::size_t de = onde < 40 ? 0 : onde - 40;
    return "byte " + std::to_string(onde) + ": [" + a.substr(de, 100) + "] against [" + b.substr(de, 100) + "]";
}

}  // namespace

TEST(NotasFiscais, TextsSplitIntoTheirDocuments) {
    auto nfe = Componente();
    TNotasFiscais& notas = nfe->NotasFiscais();
    const std::string assinada = comptest::ElementoNFe(comptest::Assinar(nullptr, comptest::NotaFixture()));

    // An nfeProc behind the byte-order mark and a declaration: one note, both texts the
    // whole envelope, the protocol in the model.
    EXPECT_TRUE(notas.LoadFromString("\xEF\xBB\xBF" + kDecl + "\r\n" + NfeProc(assinada)));
    ASSERT_EQ(notas.Count(), 1);
    NotaFiscal& n = notas.Items(0);
    EXPECT_EQ(n.XMLOriginal(), kDecl + NfeProc(assinada));
    EXPECT_EQ(n.XMLAssinado(), n.XMLOriginal());
    EXPECT_EQ(n.NFe().procNFe.nProt(), "135240000000123");
    EXPECT_EQ(n.NFe().procNFe.cStat(), 100);
    EXPECT_EQ(n.NFe().procNFe.dhRecbtoFuso(), "-03:00");
    EXPECT_TRUE(n.Confirmada());
    EXPECT_EQ(n.NumID(), "35240511222333000181650010000001231123456702");
    // The model holds what the component uses.
    EXPECT_EQ(n.NFe().Ide.cUF, 35);
    EXPECT_EQ(n.NFe().Ide.modelo, 65);
    EXPECT_EQ(n.NFe().Ide.nNF, 123);
    EXPECT_EQ(n.NFe().Ide.tpAmb, TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(n.NFe().Ide.dEmiFuso, "-03:00");
    EXPECT_DOUBLE_EQ(n.NFe().infNFe.Versao, 4.00);
    EXPECT_EQ(n.NFe().Emit.CNPJCPF, "11222333000181");
    EXPECT_EQ(n.NFe().Total.ICMSTot.vNF, plat::Currency::FromRaw(105000));
    EXPECT_FALSE(n.NFe().signature.DigestValue.empty());
    EXPECT_NE(n.NFe().infNFeSupl.qrCode.find("?p="), std::string::npos);
    // A signed note is not rewritten by generating it.
    EXPECT_EQ(n.GerarXML(), n.XMLOriginal());

    // Two notes one after the other, in order; an unsigned one has no signed text yet.
    notas.Clear();
    EXPECT_TRUE(notas.LoadFromString(comptest::NotaComNumero(7) + "\n" + comptest::NotaComNumero(8)));
    ASSERT_EQ(notas.Count(), 2);
    EXPECT_EQ(notas.Items(0).NFe().Ide.nNF, 7);
    EXPECT_EQ(notas.Items(1).NFe().Ide.nNF, 8);
    EXPECT_FALSE(notas.Items(0).Assinada());
    EXPECT_EQ(notas.Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(7));
    // A note read again holds what the second text gives, not both readings.
    notas.Items(0).LerXML(comptest::NotaComNumero(9));
    EXPECT_EQ(notas.Items(0).NFe().Ide.nNF, 9);
    EXPECT_EQ(notas.Items(0).NFe().Det.Count(), 1);
    EXPECT_EQ(notas.Items(0).NFe().pag.Count(), 1);

    // No note in the text; a broken second note keeps the first and reports the parser's error.
    notas.Clear();
    EXPECT_FALSE(notas.LoadFromString("<nada/>"));
    EXPECT_THROW(notas.LoadFromString(comptest::NotaComNumero(9) + "<NFe><infNFe></NFe>"), std::exception);
    EXPECT_EQ(notas.Count(), 1);
    EXPECT_THROW(notas.Items(1), std::out_of_range);
    notas.Clear();
    // the reader's own failure, as it raises it
    EXPECT_EQ(fakes::MessageOf<plat::Exception>([&] { notas.LoadFromString("<NFe><x/></NFe>"); }),
              "Arquivo xml incorreto.");
    EXPECT_EQ(notas.Count(), 0);

    // A text declared Latin-1 is kept as UTF-8 behind the UTF-8 declaration.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                               plat::Utf8ToAnsi(comptest::NotaComNumero(10));
    EXPECT_TRUE(notas.LoadFromString(latin1));
    EXPECT_EQ(notas.Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(10));
    // and so behind a byte-order mark its bytes belie
    notas.Clear();
    EXPECT_TRUE(notas.LoadFromString("\xEF\xBB\xBF" + latin1));
    EXPECT_EQ(notas.Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(10));
}

TEST(NotasFiscais, AnUnsignedNoteIsSignedWithItsQrCodeAndValidates) {
    auto nfe = Componente();
    nfe->NotasFiscais().LoadFromString(comptest::NotaContingencia());
    NotaFiscal& n = nfe->NotasFiscais().Items(0);
    const std::string xml = n.XMLAssinado();  // signs
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(xml, &saida)) << saida;
    EXPECT_NO_THROW(n.Validar());
    EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao();
    // The offline form of the QR code with the digest just made; the consult address.
    const std::string qr = ExtrairConteudoTag(xml, "qrCode", false, true, false);
    EXPECT_NE(qr.find("|2|2|20|10.50|" + plat::LowerAscii(sefaz::sec::ToHexUpper(n.NFe().signature.DigestValue))),
              std::string::npos)
        << qr;
    EXPECT_EQ(n.NFe().infNFeSupl.qrCode, qr);
    EXPECT_FALSE(ExtrairConteudoTag(xml, "urlChave", false, true, false).empty());
    // Signing again changes nothing: the note is signed.
    n.Assinar();
    EXPECT_EQ(n.XMLAssinado(), xml);

    // A signature of another company's certificate is refused before signing.
    auto outra = Componente();
    outra->NotasFiscais().LoadFromString(plat::ReplaceAll(comptest::NotaFixture(), "<CNPJ>11222333000181</CNPJ>",
                                                          "<CNPJ>19131243000197</CNPJ>"));
    EXPECT_THROW(outra->NotasFiscais().Items(0).Assinar(), EIbiraDFeException);
    EXPECT_FALSE(outra->NotasFiscais().Items(0).Assinada());

    // A tampered signed note fails the verification with the note's number.
    auto alterada = Componente();
    alterada->NotasFiscais().LoadFromString(plat::ReplaceAll(xml, "<vNF>10.50</vNF>", "<vNF>1.50</vNF>"));
    EXPECT_FALSE(alterada->NotasFiscais().Items(0).VerificarAssinatura());
    EXPECT_TRUE(plat::StartsWith(alterada->NotasFiscais().Items(0).ErroValidacao(),
                                 "Falha na validação da assinatura da nota: 123\r\n"));
    std::string erros;
    EXPECT_FALSE(alterada->NotasFiscais().VerificarAssinatura(erros));
    alterada->NotasFiscais().Clear();
    EXPECT_FALSE(alterada->NotasFiscais().VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Nenhuma NFCe carregada");
}

// A text over 5 MB (5 * 1024 * 1024 bytes) is refused before anything reads it, with its
// size and the limit, by the notes collection, the reader and the document layer's parse
// alike; a text at the limit loads. Refused before any pass: a text over the limit that is
// not XML at all gets the same refusal, not the parser's.
TEST(NotasFiscais, ATextOverFiveMegabytesIsRefusedBeforeItIsRead) {
    const std::size_t limite = 5u * 1024 * 1024;
    const std::string nota = comptest::NotaComNumero(7);
    const auto aoTamanho = [](std::string inicio, std::size_t tamanho) {  // blanks after the root
        return inicio + std::string(tamanho - inicio.size(), ' ');
    };
    const std::string naoXml = "\xEF\xBB\xBF" + kDecl + "\xFF\xFE isto não é xml";
    // declared ISO-8859-1 and filled up inside the note with accents, each a byte more once
    // the text is UTF-8: the program's conversion is not the caller's size
    const auto latin1 = [&](std::size_t tamanho) {
        std::string texto = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                            plat::Utf8ToAnsi(plat::ReplaceAll(nota, "</NFe>", ""));
        const std::string comentario = "<!--" + std::string(1000, '\xE7') + "-->";
        while (texto.size() + comentario.size() + 6 <= tamanho) texto += comentario;
        return aoTamanho(texto + "</NFe>", tamanho);
    };
    const struct {
        std::string texto;
        std::string recusa;  // empty: it loads
    } casos[] = {
        {aoTamanho(nota, limite), ""},
        {aoTamanho(nota, limite + 1), "O XML tem 5,0 MB (5.242.881 bytes); o limite é de 5 MB (5.242.880 bytes)."},
        {aoTamanho(nota, 7549747), "O XML tem 7,2 MB (7.549.747 bytes); o limite é de 5 MB (5.242.880 bytes)."},
        {aoTamanho(naoXml, limite + 1), "O XML tem 5,0 MB (5.242.881 bytes); o limite é de 5 MB (5.242.880 bytes)."},
        {latin1(limite), ""},
        {latin1(limite + 1), "O XML tem 5,0 MB (5.242.881 bytes); o limite é de 5 MB (5.242.880 bytes)."},
    };
    const std::function<void(const std::string&)> entradas[] = {
        [](const std::string& texto) {
            auto nfe = Componente();
            ASSERT_TRUE(nfe->NotasFiscais().LoadFromString(texto));
            EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().Ide.nNF, 7);
        },
        [](const std::string& texto) {
            nfe::nota::TNFe lida;
            TNFeXmlReader leitor(&lida);
            leitor.Arquivo(texto);
            leitor.LerXml();
            EXPECT_EQ(lida.Ide.nNF, 7);
        },
        [](const std::string& texto) {
            std::string erro;
            if (!nfe::xml::ParseXmlSafely(texto, erro)) throw EIbiraXmlException(erro);
        },
        // the declaration LerXML puts in front of a text without one is not the caller's
        [](const std::string& texto) {
            auto nfe = Componente();
            NotaFiscal& n = nfe->NotasFiscais().Add();
            n.LerXML(texto);
            EXPECT_EQ(n.NFe().Ide.nNF, 7);
        },
    };
    const char* nomes[] = {"the notes collection", "the reader", "the document layer's parse", "LerXML"};
    for (std::size_t e = 0; e < std::size(entradas); ++e) {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(nomes[e]) + ", " + std::to_string(c.texto.size()) + " bytes");
            try {
                entradas[e](c.texto);
                EXPECT_EQ(c.recusa, "");
            } catch (const EIbiraXmlException& ex) {
                EXPECT_EQ(ex.what(), c.recusa);
            }
        }
    }
    // the signature's verifier answers why
    std::string msg;
    EXPECT_FALSE(Componente()->SSL().VerificarAssinatura(casos[2].texto, msg, "infNFe"));
    EXPECT_TRUE(plat::EndsWith(msg, casos[2].recusa)) << msg;
}

// One function reads an XML file for every loader of one: only a regular file, never waiting
// (a FIFO without a writer, a device, a folder are refused at once, naming the file and what
// it is), never past the limit (a sparse file of 200 MB is refused by its real size, the
// process reading next to nothing of it). A file of one note, behind its byte-order mark and
// without declaration, loads.
TEST(NotasFiscais, AnXmlFileIsARegularFileReadNoFurtherThanTheLimit) {
    std::vector<fakes::TArquivoQueNaoSeLe> casos = fakes::ArquivosQueNaoSeLeem(comptest::NotaComNumero(7));
    ASSERT_EQ(casos.size(), 4u);
    const std::string fechado = fakes::NewScratchFolder("notas") + "fechado.xml";
    plat::WriteFileAtomic(fechado, comptest::NotaComNumero(7));
    ASSERT_EQ(::chmod(fechado.c_str(), 0), 0);
    if (::geteuid() != 0)  // the superuser reads it all the same
        casos.push_back({"a file without permission", fechado,
                         "Não foi possível abrir o arquivo \"" + fechado + "\": permissão negada."});
    // each loader of an XML file, and what it raised
    const auto mensagem = [](const std::function<void()>& carregar) {
        try {
            carregar();
        } catch (const plat::Exception& e) {
            return std::string(e.what());
        }
        return std::string("(sem erro)");
    };
    const std::function<void(const std::string&)> carregadores[] = {
        [](const std::string& a) { Componente()->NotasFiscais().LoadFromFile(a); },
        [](const std::string& a) {
            nfe::nota::TNFe nfe;
            TNFeXmlReader(&nfe).CarregarArquivo(a);
        },
        [](const std::string& a) { TLeitor().CarregarArquivo(a); },
        [](const std::string& a) { TIbiraXmlDocument().LoadFromFile(a); },
        // the processed-note envelope's file
        [](const std::string& a) {
            TProcNFe proc;
            proc.PathNFe(a);
            proc.GerarXML();
        },
    };
    for (const auto& c : casos) {
        for (std::size_t i = 0; i < std::size(carregadores); ++i) {
            SCOPED_TRACE(std::string(c.nome) + ", loader " + std::to_string(i));
            const auto antes = fakes::BytesLidosPeloProcesso();
            EXPECT_EQ(mensagem([&] { carregadores[i](c.caminho); }), c.recusa);
            EXPECT_LT(fakes::BytesLidosPeloProcesso() - antes, 1024u * 1024u);
        }
    }
    // a path that names nothing is the envelope's missing file, an alert
    TProcNFe semArquivo;
    semArquivo.PathNFe(fechado + ".nenhum");
    EXPECT_FALSE(semArquivo.GerarXML());
    EXPECT_NE(semArquivo.Gerador().ListaDeAlertas.front().find("Arquivo não encontrado"), std::string::npos);

    auto nfe = Componente();
    const std::string pequeno = fakes::NewScratchFolder("notas") + "pequeno.xml";
    plat::WriteFileAtomic(pequeno, "\xEF\xBB\xBF" + comptest::NotaComNumero(8));
    ASSERT_TRUE(nfe->NotasFiscais().LoadFromFile(pequeno));
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().Ide.nNF, 8);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NomeArq(), pequeno);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(8));
}

// Where a document begins is one rule for every entry: the collection, a file, LerXML and
// the removal of every document's declarations give the same answer for the same text.
// Blanks, CR LF and byte-order marks may stand before and between the declarations that
// begin a document, and a UTF-16 note with its mark reads; a declaration written otherwise,
// or left open before the next one, is malformed; one after a comment stands where no
// document begins; a processing instruction whose name begins with "xml" is no cause of a
// later error, which is told as the parser's first.
TEST(NotasFiscais, EveryEntryFindsWhereADocumentBeginsByOneRule) {
    const std::string sete = comptest::NotaComNumero(7);
    std::string utf16 = "\xFF\xFE";
    for (char32_t c : plat::Utf8ToCodePoints("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + sete)) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const std::string malformada = nfe::xml::kDeclaracaoMalformada;
    const struct {
        const char* nome;
        std::string texto;
        std::string recusa;  // what the message holds; empty: the note loads
        bool bytesDeTexto = true;  // RemoverDeclaracaoXml reads its declarations
    } casos[] = {
        {"CR LF and blanks before the declaration", "\r\n  " + kDecl + sete, ""},
        {"a byte-order mark between the declaration and the root", kDecl + "\xEF\xBB\xBF" + sete, ""},
        {"empty files joined before", "\xEF\xBB\xBF" + kDecl + "\r\n\xEF\xBB\xBF" + kDecl + " " + sete, ""},
        {"UTF-16 behind its byte-order mark", utf16, "", false},
        {"a declaration left open before a declared note", "<?xml version=\"1.0\" " + kDecl + sete, malformada},
        {"a declaration in capitals", "<?XML version=\"1.0\"?>" + sete, malformada},
        {"a declaration without a blank after its name", "<?xml?>" + sete, malformada},
        {"a declaration that ends without its ?", "<?xml version=\"1.0\" encoding=\"UTF-8\">" + sete, malformada},
        {"a declaration after a comment", "<!-- gravado pelo PDV -->" + kDecl + sete,
         "O XML tem uma declaração <?xml ... ?> onde não começa um documento: ela só pode estar no início de cada "
         "documento."},
        {"an instruction named like a declaration, then a mismatch",
         plat::ReplaceAll(plat::ReplaceAll(sete, "obs vazia:", "obs vazia:<?xmlfoo x?>"), "</natOp>", "</natop>"),
         "Opening and ending tag mismatch: natOp line 1 and natop"},
        {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"X-NENHUMA\"?>" + sete,
         nfe::xml::CodificacaoNaoLida("X-NENHUMA")},
        {"an encoding whose characters do not count back into bytes",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + sete, nfe::xml::CodificacaoNaoLida("UTF-7")},
    };
    const std::string arquivo = fakes::NewScratchFolder("inicio") + "nota.xml";
    const std::function<NotaFiscal&(TNotasFiscais&, const std::string&)> entradas[] = {
        [](TNotasFiscais& notas, const std::string& texto) -> NotaFiscal& {
            EXPECT_TRUE(notas.LoadFromString(texto));
            return notas.Items(0);
        },
        [&](TNotasFiscais& notas, const std::string& texto) -> NotaFiscal& {
            plat::WriteFileAtomic(arquivo, texto);
            EXPECT_TRUE(notas.LoadFromFile(arquivo));
            return notas.Items(0);
        },
        [](TNotasFiscais& notas, const std::string& texto) -> NotaFiscal& {
            NotaFiscal& n = notas.Add();
            n.LerXML(texto);
            return n;
        },
    };
    const char* nomes[] = {"LoadFromString", "LoadFromFile", "LerXML"};
    for (const auto& c : casos) {
        for (std::size_t e = 0; e < std::size(entradas); ++e) {
            SCOPED_TRACE(std::string(c.nome) + ", " + nomes[e]);
            auto nfe = Componente();
            try {
                NotaFiscal& n = entradas[e](nfe->NotasFiscais(), c.texto);
                EXPECT_EQ(c.recusa, "");
                EXPECT_EQ(n.XMLOriginal(), kDecl + sete);
                EXPECT_EQ(n.NFe().InfAdic.infCpl, "Açúcar & café; obs vazia:");
            } catch (const EIbiraXmlException& ex) {
                EXPECT_NE(c.recusa, "") << ex.what();
                EXPECT_NE(std::string(ex.what()).find(c.recusa), std::string::npos) << ex.what();
            }
        }
        if (!c.bytesDeTexto) continue;
        SCOPED_TRACE(std::string(c.nome) + ", RemoverDeclaracaoXml");
        const std::string sem = RemoverDeclaracaoXml(c.texto, true);
        if (c.recusa.empty()) {
            EXPECT_TRUE(plat::EndsWith(sem, sete));
            EXPECT_EQ(sem.find("<?xml"), std::string::npos) << sem.substr(0, 80);
        } else {
            EXPECT_EQ(sem, c.texto);  // the document could not be read: nothing taken out
        }
    }
}

// The documents of a text are found by the parser, one after another, and the notes by
// namespace and name: a bare NFe before an envelope is a note too, a note inside another
// document (a batch) is taken out declaring the namespace it inherited there, and the
// declarations between documents are no obstacle.
TEST(NotasFiscais, EveryNoteOfATextIsFoundOnItsParsedTree) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string sete = comptest::NotaComNumero(7), oito = comptest::NotaComNumero(8);
    const std::string semXmlns = plat::ReplaceAll(oito, "<NFe xmlns=\"" + ns + "\">", "<NFe>");
    struct Caso {
        const char* nome;
        std::string texto;
        std::vector<std::string> notas;  // XMLOriginal of each, without the declaration
    } casos[] = {
        {"a bare NFe, then an nfeProc", sete + "\n" + NfeProc(oito), {sete, NfeProc(oito)}},
        {"a declaration before each", kDecl + sete + "\r\n" + kDecl + oito, {sete, oito}},
        {"two files joined, each behind its byte-order mark and declaration",
         "\xEF\xBB\xBF" + kDecl + "\r\n" + sete + "\r\n\xEF\xBB\xBF" + kDecl + "\r\n" + oito, {sete, oito}},
        {"a byte-order mark and a declaration after the last note",
         sete + "\xEF\xBB\xBF" + kDecl + "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n", {sete}},
        {"a batch whose second note inherits the namespace",
         "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote>" + sete + semXmlns + "</enviNFe>",
         {sete, oito}},
        {"a note written with a prefix",
         plat::ReplaceAll(plat::ReplaceAll(sete, "<NFe xmlns=\"", "<n:NFe xmlns:n=\""), "</NFe>", "</n:NFe>"),
         {plat::ReplaceAll(plat::ReplaceAll(sete, "<NFe xmlns=\"", "<n:NFe xmlns:n=\""), "</NFe>", "</n:NFe>")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(c.texto));
        ASSERT_EQ(nfe->NotasFiscais().Count(), static_cast<int>(c.notas.size()));
        for (std::size_t i = 0; i < c.notas.size(); ++i)
            EXPECT_EQ(nfe->NotasFiscais().Items(static_cast<int>(i)).XMLOriginal(), kDecl + c.notas[i]);
    }
    // a text that is no XML at all is the parser's error
    auto nfe = Componente();
    EXPECT_THROW(nfe->NotasFiscais().LoadFromString("Servico indisponivel"), EIbiraXmlException);
    // a declaration where no document begins (after a comment, inside a batch) is no XML, and
    // said in our words
    for (const std::string& texto :
         {"<!-- gravado pelo PDV -->" + kDecl + sete,
          "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote>" + kDecl + sete + "</enviNFe>"}) {
        SCOPED_TRACE(texto.substr(0, 60));
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromString(texto); }),
                  "O XML tem uma declaração <?xml ... ?> onde não começa um documento: ela só pode estar no início "
                  "de cada documento.");
        EXPECT_EQ(nfe->NotasFiscais().Count(), 0);
    }
}

// What follows a note in its file. Once a note has been read, what holds no further note
// is passed over; a further note is read: behind comments, processing instructions and
// declarations, as joined files carry them, in UTF-16 as in UTF-8. What is passed over never
// hides a note: a comment ends where XML ends it, a comment or instruction that holds a note's
// tag raises, and so does a document announced by a declaration or a mark that cannot be
// read (an encoding the program does not read, bytes not of the one declared). Where the text
// cannot be read on and a note follows, or may follow, the load raises saying where and
// which, the notes read before kept: none is dropped without a word. A signed note keeps its
// NFe's bytes and its signature through the load and the writer.
TEST(NotasFiscais, WhatFollowsANoteInItsFile) {
    const std::string assinada = comptest::ElementoNFe(comptest::Assinar(nullptr, comptest::NotaFixture()));
    const std::string envelope = NfeProc(assinada);
    const std::string oito = comptest::NotaComNumero(8), nove = comptest::NotaComNumero(9);
    std::string outros;  // documents that are no note, as many as a hostile text may pile up
    for (int i = 0; i < 20000; ++i) outros += "<a/>";
    const std::string logComTag = "\r\n2024-05-20 10:15:32 [ERRO] <timeout> sem resposta da SEFAZ\r\n";
    const std::string ha = "Há nota depois desse ponto, e nenhuma nota dali em diante foi carregada.";
    const std::string podeHaver = "Pode haver nota depois desse ponto, e nenhuma nota dali em diante foi carregada.";
    // the same where an NFe's end tag stands past that point, said where
    const std::string podeHaverNota = "Pode haver nota depois desse ponto (o fim de uma nota (</NFe>)";
    // an NFe's end tag outside the documents notes were read from, found whatever the walk did
    const std::string foraDasNotas = "fora das notas lidas, depois de 1 nota(s) lida(s): pode haver ali nota que não "
                                     "foi lida, e nenhuma nota dali em diante foi carregada.";
    const std::string emUtf16be = fakes::Codificado("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + envelope, "UTF-16BE");
    const std::string emEbcdicSoNota = Codificado(oito, "IBM037");
    const std::string copiaCortada = envelope.substr(0, envelope.find("<det "));
    const std::string emUtf16 = "\xFF\xFE" + EmUtf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + envelope);
    const std::string emEbcdic = Codificado("<?xml version=\"1.0\" encoding=\"IBM037\"?>" + oito, "IBM037");
    const std::string emUtf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + Codificado(oito, "UTF-7");
    ASSERT_EQ(emUtf7.find('<', 5), std::string::npos) << "its markup is not written as ASCII <";
    // a PNG 60 pixels wide and high: its header holds "<" and three NULs, which read as UTF-32
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0<\0\0\0<\b\x06\0\0\0", 29) +
                            std::string("\x3A\xA2\x5B\x7E\0\0\0\0IEND\xAE\x42\x60\x82", 16);
    ASSERT_NE(png.find(std::string("<\0\0\0", 4)), std::string::npos);
    // where a row's message says the text stops or an end tag stands, as places in the text
    const std::size_t E = envelope.size();
    const auto fimEm = [](const std::string& texto, const char* de) {
        return texto.find(Codificado("</NFe>", de));
    };
    // the byte that holds the "<" of the first end tag written in UTF-16, in either order
    const auto menorEmUtf16 = [&](const std::string& texto) {
        const std::size_t le = texto.find(EmUtf16("</NFe>")), be = fimEm(texto, "UTF-16BE");
        return le < be ? le : be + 1;
    };
    struct Caso {
        const char* nome;
        std::string texto;
        int notas;              // loaded
        std::string falha = {};  // what the message raised afterwards holds; empty: none raised
        // where the message says the text could not be read on from, or the end tag stands: a
        // place in the text, counted here on its own
        std::size_t onde = 0;
    } casos[] = {
        // what holds no further note
        {"one trailing comment", envelope + "<!-- gravado pelo PDV -->", 1},
        {"two trailing comments", envelope + "\n<!-- gravado pelo PDV -->\n<!-- 2024-05-20 10:15:32 -->", 1},
        {"a trailing processing instruction", envelope + "<?pdv versao=\"3.1\"?>", 1},
        {"CR LF after the root", envelope + "\r\n", 1},
        {"a log line after", envelope + "\r\n2024-05-20 10:15:32 [INFO] nota gravada em disco", 1},
        {"a log line with a tag after", envelope + logComTag, 1},
        {"an HTML tail after", envelope + "<html><body><p>Nota autorizada<br></p></body></html>", 1},
        {"a page behind a lower-case doctype", envelope + "<!doctype html><html><body>Nota<br></body></html>", 1},
        {"<<<>>> after", envelope + "<<<>>>", 1},
        {"a declaration in capitals after", envelope + "<?XML version=\"1.0\"?>", 1},
        {"a declaration left open after", envelope + "\r\n<?xml version=\"1.0\"", 1},
        {"a truncated second copy", envelope + envelope.substr(0, envelope.size() / 2), 1},
        {"a truncated second copy behind its declaration", envelope + kDecl + envelope.substr(0, envelope.size() / 2),
         1},
        {"20,000 documents that are no note after a note", envelope + outros, 1},
        {"a comment that holds two hyphens, nothing after it", envelope + "<!-- lote 12 -- salvo -->", 1},
        {"a comment left open, nothing after it", envelope + "<!-- lote 12", 1},
        {"a UTF-16 note, its comment and instruction in UTF-16", emUtf16 + EmUtf16("\r\n<!-- salvo -->\r\n<?pdv fim?>"),
         1},
        // a further note, read
        {"two notes with a comment between", envelope + "<!-- a seguinte -->" + oito, 2},
        {"a bare NFe, then an nfeProc", oito + envelope, 2},
        {"a comment before the root", "<!-- gravado pelo PDV -->" + envelope, 1},
        {"a note after a log line that follows one", envelope + "\nnota seguinte:\n" + oito, 2},
        {"a comment and a log line, then a note", envelope + "<!-- fim -->\n2024-05-20 gravada\n" + oito, 2},
        {"a comment, then two files each behind its declaration",
         envelope + "<!-- gravado pelo PDV -->" + kDecl + oito + kDecl + nove, 3},
        {"a processing instruction, then a file behind its declaration", envelope + "<?pdv fim?>" + kDecl + oito, 2},
        {"a comment, an instruction and CR LF, a file, a comment, a file",
         envelope + "<!-- a --><?b c?>\r\n" + kDecl + oito + "<!-- c -->" + kDecl + nove, 3},
        {"20,000 documents that are no note, then a note", outros + envelope, 1},
        {"a note, then a UTF-16 note behind its mark", oito + emUtf16, 2},
        {"a UTF-16 note and its comment in UTF-16, then a file in UTF-8",
         emUtf16 + EmUtf16("\r\n<!-- salvo -->\r\n") + kDecl + oito, 2},
        // binary data after a note: the "<" it holds announces no document, whatever bytes follow
        {"a note, then a PNG", envelope + png, 1},
        {"a note, a PNG, a note", envelope + png + oito, 2},
        // a further note the text cannot be read up to
        // (right after the end tag that does not match; where the text stops)
        {"a second note broken in its middle", envelope + plat::ReplaceAll(oito, "</natOp>", "</natop>"), 1, ha,
         E + oito.find("</natOp>") + 8},
        {"a second envelope cut after its NFe", envelope + envelope.substr(0, envelope.find("<protNFe")), 1, ha,
         E + envelope.find("<protNFe")},
        {"broken markup, then a note", envelope + "\n<a><b></a>\n" + oito, 1,
         "O texto não pôde ser lido a partir da linha 2, coluna 11, depois de 1 nota(s) lida(s): Uma tag de "
         "fechamento não corresponde à tag aberta (elementos trocados ou não fechados) (libxml2: Opening and ending "
         "tag mismatch: b line 2 and a). " + podeHaverNota + " está na linha 3, coluna 2120), e nenhuma nota dali em "
         "diante foi carregada.",
         E + 11},
        // (where what is no declaration begins; right after its "<"; where the text stops)
        {"a declaration in capitals, then a note", envelope + "<?XML version=\"1.0\"?>" + oito, 1, podeHaverNota, E},
        {"a lower-case doctype, then a note", envelope + "<!doctype nfe>" + oito, 1, podeHaverNota, E + 1},
        {"<<<>>>, then a note", envelope + "<<<>>>" + oito, 1, podeHaverNota, E + 1},
        {"a log line with a tag, then a note (read inside the tag)", envelope + logComTag + oito, 1, ha,
         E + logComTag.size() + oito.size()},
        {"a declaration left open, then a declared note", envelope + "<?xml version=\"1.0\"" + kDecl + oito, 1,
         "depois de 1 nota(s) lida(s): A declaração <?xml ... ?> do início do documento está malformada", E},
        // what is passed over, or cannot be read, where a note may be
        {"a comment that holds two hyphens, then a note", envelope + "<!-- lote -- 12 -->" + oito, 1,
         "Um comentário contém \"--\", que o XML não permite dentro de um comentário (libxml2: Double hyphen within "
         "comment",
         E + std::string("<!-- lote ").size()},
        {"a comment left open, a note, a comment, a note",
         envelope + "<!-- lote 12\r\n" + oito + "<!-- salvo -->" + nove, 1, foraDasNotas,
         E + std::string("<!-- lote 12\r\n").size() + oito.find("</NFe>")},
        {"an instruction left open, a note without declaration, a declared note",
         envelope + "<?log lote 12\r\n" + oito + kDecl + nove, 1, foraDasNotas,
         E + std::string("<?log lote 12\r\n").size() + oito.find("</NFe>")},
        {"a comment that holds a note, then a note", envelope + "<!-- " + oito + " -->" + nove, 1, foraDasNotas,
         E + 5 + oito.find("</NFe>")},
        // notes in a form the walk does not look for where they stand
        {"a note, a UTF-16 note cut short, two notes (the parser reads on in UTF-16 to the end)",
         envelope + emUtf16.substr(0, emUtf16.size() / 2) + oito + nove, 1, podeHaverNota,
         E + emUtf16.size() / 2 + 3},
        // (read a byte aside, in the other order, up to its last character and into the note
        // after it: a note is there; where a UTF-16 big-endian document without declaration
        // begins, a byte aside)
        {"a note, a log line, a UTF-16 big-endian note with its mark, a note",
         envelope + "log\n" + "\xFE\xFF" + emUtf16be + oito, 1, ha, E + 4 + 2 + emUtf16be.size() + 3},
        {"a note, a log line, a UTF-16 big-endian note without mark, a note", envelope + "log\n" + emUtf16be + oito, 1,
         ha, E + 4 + emUtf16be.size() + 3},
        {"a UTF-16 little-endian note, a line feed, a UTF-16 big-endian note without mark, a note",
         emUtf16 + "\n" + emUtf16be + oito, 1, ha, emUtf16.size() + 1 + emUtf16be.size() + 3},
        // (the "<" the walk jumps to, a byte aside, announces nothing: the end tag is told)
        {"a note, a log line, a UTF-16 big-endian note without mark or declaration, a note",
         envelope + "log\n" + fakes::Codificado(envelope, "UTF-16BE") + oito, 1,
         "(</NFe>), escrito em UTF-16, na linha 2, coluna " +
             std::to_string(menorEmUtf16(Codificado(envelope, "UTF-16BE")) + 1) + ", " + foraDasNotas,
         E + 4 + menorEmUtf16(Codificado(envelope, "UTF-16BE"))},
        {"a note, a log line, a UTF-16 note behind its mark without declaration, a note",
         envelope + "log\n" + fakes::Codificado(envelope, "UTF-16") + oito, 1,
         "(</NFe>), escrito em UTF-16, na linha 2, coluna " +
             std::to_string(menorEmUtf16(Codificado(envelope, "UTF-16")) + 1) + ", " + foraDasNotas,
         E + 4 + menorEmUtf16(Codificado(envelope, "UTF-16"))},
        {"a UTF-16 little-endian note, a line feed, a UTF-16 big-endian note without mark or declaration, a note",
         emUtf16 + "\n" + fakes::Codificado(envelope, "UTF-16BE") + oito, 1, ha, emUtf16.size() + 1 + 2 * E - 3},
        // (where the end tag stands)
        {"a note, an EBCDIC line feed, an EBCDIC note, a note", envelope + "\x25" + emEbcdicSoNota + nove, 1,
         ", escrito em EBCDIC, ", E + 1 + fimEm(emEbcdicSoNota, "IBM037")},
        {"a note, an EBCDIC blank, an EBCDIC note, a note", envelope + "\x40" + emEbcdicSoNota + nove, 1,
         ", escrito em EBCDIC, ", E + 1 + fimEm(emEbcdicSoNota, "IBM037")},
        {"a note, a comment holding a UTF-16 note, a note", envelope + "<!-- " + EmUtf16(oito) + " -->" + nove, 1,
         "(</NFe>), escrito em UTF-16, na linha 1", E + 5 + EmUtf16(oito).find(EmUtf16("</NFe>"))},
        {"a note, an instruction holding a UTF-16 note, a note", envelope + "<?pdv " + EmUtf16(oito) + "?>" + nove, 1,
         "(</NFe>), escrito em UTF-16, na linha 1", E + 6 + EmUtf16(oito).find(EmUtf16("</NFe>"))},
        {"a note, a copy cut short ending in an open CDATA section that holds a note",
         envelope + copiaCortada + "<infCpl><![CDATA[" + oito, 1, foraDasNotas,
         E + copiaCortada.size() + 17 + oito.find("</NFe>")},
        {"a note, a copy cut short ending in an open comment that holds a note",
         envelope + copiaCortada + "<!-- " + oito, 1, foraDasNotas, E + copiaCortada.size() + 5 + oito.find("</NFe>")},
        {"a note, a copy cut short ending in an open CDATA section that holds a note, a note",
         envelope + copiaCortada + "<infCpl><![CDATA[" + oito + nove, 1, foraDasNotas,
         E + copiaCortada.size() + 17 + oito.find("</NFe>")},
        // (where the document that cannot be read begins: after its declaration, where one
        // names an encoding the program does not read; at the first byte beyond US-ASCII)
        {"a note in EBCDIC between two notes", envelope + emEbcdic + oito, 1,
         std::string(nfe::xml::kCodificacaoDetectadaNaoLida).substr(0, 60), E},
        {"a note in EBCDIC after a note", envelope + emEbcdic, 1, podeHaver, E},
        {"a note in UTF-7 after a note", envelope + emUtf7, 1, nfe::xml::CodificacaoNaoLida("UTF-7") + " " + podeHaver,
         E + emUtf7.find("?>") + 2},
        {"a declared US-ASCII note with a byte beyond it",
         envelope + "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + plat::Utf8ToAnsi(oito), 1,
         "Os bytes do XML não são da codificação que ele declara. " + ha,
         E + 41 + PrimeiroAlemDoAscii(plat::Utf8ToAnsi(oito))},
        {"a declaration, then text that is no XML", envelope + kDecl + "nota seguinte", 1, podeHaver,
         E + kDecl.size()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        TNotasFiscais& notas = nfe->NotasFiscais();
        if (c.falha.empty()) {
            EXPECT_TRUE(notas.LoadFromString(c.texto));
        } else {
            const std::string msg = fakes::MessageOf<EIbiraXmlException>([&] { notas.LoadFromString(c.texto); });
            EXPECT_NE(msg.find(c.falha), std::string::npos) << msg;
            // the place, right after the message's lead (and the form an end tag is written in)
            const std::string onde = OndeNoTexto(c.texto, c.onde);
            const std::size_t lugar = plat::StartsWith(msg, "O texto não pôde") ? msg.find(" a partir da ") + 13
                                                                              : msg.find(" na ") + 4;
            EXPECT_EQ(msg.substr(lugar, onde.size() + 1), onde + ",") << msg;
            // where: from where the text could not be read on, or where a note's end stands
            EXPECT_TRUE(plat::StartsWith(msg, "O texto não pôde ser lido a partir da linha ") ||
                        plat::StartsWith(msg, "O texto tem o fim de uma nota (</NFe>)"))
                << msg;
        }
        EXPECT_EQ(notas.Count(), c.notas);
        for (int i = 0; i < notas.Count(); ++i) {
            NotaFiscal& n = notas.Items(i);
            if (!n.Assinada()) continue;
            const std::string gerado = n.GerarXML();
            EXPECT_EQ(comptest::ElementoNFe(gerado), assinada);
            std::string saida;
            EXPECT_TRUE(comptest::XmlsecVerifica(gerado, &saida)) << saida;
        }
    }
}

// Each document of a text is read in its own encoding: the one its declaration names, or,
// declaring none, UTF-8 when its bytes are UTF-8 and Windows-1252 otherwise. Notes signed
// by xmlsec1 over their accented names, each written in its row's encoding and joined: every
// one reads with its accents, and its text still verifies after GerarXML. A note declared
// ISO-8859-1 whose bytes happen to be valid UTF-8 is read as ISO-8859-1, through the
// collection, LerXML and a file alike.
TEST(NotasFiscais, EachDocumentIsReadInItsOwnEncoding) {
    // The name is the note's only text beyond ASCII; declared UTF-8, so that xmlsec1 writes
    // it as it is, not as references.
    const auto assinada = [](int numero, const std::string& xNome) {
        std::string nota = sectest::Trocado(comptest::NotaComNumero(numero), "<xNome>EMPRESA TESTE LTDA</xNome>",
                                            "<xNome>" + xNome + "</xNome>");
        nota = sectest::Trocado(nota, "Açúcar &amp; café", "Acucar &amp; cafe");
        return comptest::ElementoNFe(sectest::AssinadaPeloXmlsec(kDecl + nota));
    };
    const std::string jose = "JOSÉ DA CONCEIÇÃO", joa = "JOÃ©";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string utf8 = kDecl + assinada(7, jose);
    const std::string emLatin1 = latin1 + plat::Utf8ToAnsi(assinada(8, jose));
    const std::string semDeclaracaoUtf8 = assinada(9, jose);
    const std::string semDeclaracao1252 = plat::Utf8ToAnsi(assinada(10, jose));
    const std::string joaEmLatin1 = latin1 + plat::Utf8ToAnsi(assinada(11, joa));
    ASSERT_NE(utf8.find(jose), std::string::npos);
    ASSERT_NE(joaEmLatin1.find("JO\xC3\xA9"), std::string::npos);  // the bytes of "JOé" in UTF-8
    ASSERT_TRUE(plat::IsValidUtf8(joaEmLatin1));
    std::string saida;
    ASSERT_TRUE(comptest::XmlsecVerifica(emLatin1, &saida)) << saida;
    ASSERT_TRUE(comptest::XmlsecVerifica(joaEmLatin1, &saida)) << saida;

    const struct {
        const char* nome;
        std::string texto;
        std::vector<std::string> nomes;  // the issuer's name of each note read
    } casos[] = {
        {"UTF-8, then ISO-8859-1", utf8 + "\r\n" + emLatin1, {jose, jose}},
        {"ISO-8859-1, then UTF-8", emLatin1 + "\r\n" + utf8, {jose, jose}},
        {"undeclared UTF-8, then undeclared Windows-1252", semDeclaracaoUtf8 + "\n" + semDeclaracao1252, {jose, jose}},
        {"undeclared Windows-1252, then UTF-8", semDeclaracao1252 + utf8, {jose, jose}},
        {"declared ISO-8859-1 whose bytes read as UTF-8", joaEmLatin1, {joa}},
        {"the same after a UTF-8 note", utf8 + joaEmLatin1, {jose, joa}},
    };
    const auto conferir = [&](NotaFiscal& n, const std::string& nome) {
        EXPECT_EQ(n.NFe().Emit.xNome, nome);
        EXPECT_TRUE(n.Assinada());
        EXPECT_TRUE(plat::StartsWith(n.XMLOriginal(), kDecl + "<NFe")) << n.XMLOriginal().substr(0, 80);
        std::string saida;
        EXPECT_TRUE(comptest::XmlsecVerifica(n.GerarXML(), &saida)) << saida;
        EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao();
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        ASSERT_TRUE(nfe->NotasFiscais().LoadFromString(c.texto));
        ASSERT_EQ(nfe->NotasFiscais().Count(), static_cast<int>(c.nomes.size()));
        for (std::size_t i = 0; i < c.nomes.size(); ++i) conferir(nfe->NotasFiscais().Items(static_cast<int>(i)), c.nomes[i]);
    }
    auto nfe = Componente();
    NotaFiscal& lida = nfe->NotasFiscais().Add();
    lida.LerXML(joaEmLatin1);
    conferir(lida, joa);
    const std::string arquivo = fakes::NewScratchFolder("codificacao") + "nota.xml";
    plat::WriteFileAtomic(arquivo, joaEmLatin1);
    nfe->NotasFiscais().Clear();
    ASSERT_TRUE(nfe->NotasFiscais().LoadFromFile(arquivo));
    conferir(nfe->NotasFiscais().Items(0), joa);
}

// One rule reads a document's encoding, whatever entry it comes through: the collection (a
// text, a note after another, a file), LerXML, ConverterXmlParaUTF8 and the XMLOriginal setter.
// A declaration its bytes cannot be (UTF-16 or UTF-32 named over a byte a character, as other
// platforms' string writers label what they save as UTF-8) reads by the bytes: UTF-8 when they
// are, Windows-1252 otherwise. A declared Windows-1252 is the program's own, which reads the
// five bytes the code page leaves unassigned. Where the program cannot read what a document
// declares, every entry that may raise says why in the same Portuguese words; the converter and
// the setter, which never raise, read its bytes as a text that declares nothing (they decode no
// UTF-7, which LerXML refuses).
TEST(NotasFiscais, EveryEntryReadsADocumentsEncodingByOneRule) {
    const auto assinada = [](const std::string& xNome) {
        std::string nota = sectest::Trocado(comptest::NotaComNumero(7), "<xNome>EMPRESA TESTE LTDA</xNome>",
                                            "<xNome>" + xNome + "</xNome>");
        nota = sectest::Trocado(nota, "Açúcar &amp; café", "Acucar &amp; cafe");
        return comptest::ElementoNFe(sectest::AssinadaPeloXmlsec(kDecl + nota));
    };
    const auto declarada = [](const std::string& codificacao) {
        return "<?xml version=\"1.0\" encoding=\"" + codificacao + "\"?>";
    };
    const std::string jose = "JOSÉ DA CONCEIÇÃO", joa = "JOÃ©", c1 = "JOS\xC2\x81";  // U+0081
    const std::string notaJose = assinada(jose), notaJoa = assinada(joa), notaC1 = assinada(c1);
    const std::string semAcento = comptest::NotaComNumero(7);
    const struct {
        const char* nome;
        std::string texto;
        std::string xNome;   // read, in every entry; empty: refused
        std::string recusa;  // why, in every entry that raises
    } casos[] = {
        {"UTF-8 under a utf-16 label", declarada("utf-16") + notaJose, jose, ""},
        {"UTF-8 under a UTF-32 label", declarada("UTF-32") + "\r\n" + notaJose, jose, ""},
        {"Windows-1252 under a UTF-16LE label", declarada("UTF-16LE") + plat::Utf8ToAnsi(notaJose), jose, ""},
        {"declared ISO-8859-1 whose bytes read as UTF-8", declarada("ISO-8859-1") + plat::Utf8ToAnsi(notaJoa), joa, ""},
        {"declared windows-1252 with a byte the code page leaves unassigned",
         declarada("windows-1252") + plat::Utf8ToAnsi(notaC1), c1, ""},
        {"declared US-ASCII with a byte beyond it", declarada("US-ASCII") + plat::Utf8ToAnsi(notaJose), "",
         nfe::xml::kBytesForaDaCodificacao},
        {"UTF-32", Codificado(declarada("UTF-32") + semAcento, "UTF-32LE"), "", nfe::xml::kCodificacaoDetectadaNaoLida},
        {"EBCDIC", Codificado(declarada("IBM037") + semAcento, "IBM037"), "", nfe::xml::kCodificacaoDetectadaNaoLida},
        {"UTF-16 that declares ISO-8859-1", "\xFF\xFE" + EmUtf16(declarada("ISO-8859-1") + notaJose), "",
         nfe::xml::Utf16QueDeclaraOutra("ISO-8859-1")},
        {"UTF-7", declarada("UTF-7") + Codificado(semAcento, "UTF-7"), "", nfe::xml::CodificacaoNaoLida("UTF-7")},
        // a UTF-8 declaration is read as any other: over bytes that are not UTF-8 (a note saved in
        // Windows-1252 by an editor that kept its declaration) they are Windows-1252
        {"Windows-1252 under a UTF-8 declaration", kDecl + plat::Utf8ToAnsi(notaJose), jose, ""},
        {"the same behind a mark and blanks", "\xEF\xBB\xBF \r\n" + declarada("utf-8") + plat::Utf8ToAnsi(notaJose),
         jose, ""},
        {"UTF-8 behind a mark, blanks and a UTF-8 declaration", "\xEF\xBB\xBF\r\n " + kDecl + notaJose, jose, ""},
        // one normalisation of a name: letter case and separators count for nothing
        {"declared utf_8", declarada("utf_8") + notaJose, jose, ""},
        {"declared iso8859_1", declarada("iso8859_1") + plat::Utf8ToAnsi(notaJose), jose, ""},
        {"declared Latin1", declarada("Latin1") + plat::Utf8ToAnsi(notaJose), jose, ""},
        // a declaration libxml2 finds malformed is none
        {"a declaration without its version", "<?xml encoding=\"UTF-8\"?>" + notaJose, "",
         nfe::xml::MotivoDaDeclaracao("<?xml encoding=\"UTF-8\"?>")},
        {"a declaration whose encoding is misspelt", "<?xml version=\"1.0\" encodng=\"UTF-8\"?>" + notaJose, "",
         nfe::xml::MotivoDaDeclaracao("<?xml version=\"1.0\" encodng=\"UTF-8\"?>")},
    };
    const std::string arquivo = fakes::NewScratchFolder("codificacoes") + "nota.xml";
    const std::string antes = kDecl + comptest::NotaComNumero(8) + "\r\n";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        plat::WriteFileAtomic(arquivo, c.texto);
        // the same text through the entries that read a note: the last note each holds
        const std::function<NotaFiscal&(TNotasFiscais&)> entradas[] = {
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                notas.LoadFromString(c.texto);
                return notas.Items(notas.Count() - 1);
            },
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                notas.LoadFromString(antes + c.texto);
                return notas.Items(notas.Count() - 1);
            },
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                notas.LoadFromFile(arquivo);
                return notas.Items(notas.Count() - 1);
            },
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                NotaFiscal& n = notas.Add();
                n.LerXML(c.texto);
                return n;
            },
        };
        std::string lido;  // XMLOriginal as LerXML reads it
        for (std::size_t e = 0; e < std::size(entradas); ++e) {
            SCOPED_TRACE("entry " + std::to_string(e));
            auto nfe = Componente();
            if (c.xNome.empty()) {
                const std::string msg = fakes::MessageOf<EIbiraXmlException>([&] { entradas[e](nfe->NotasFiscais()); });
                // from a file, naming the file
                if (e == 2) EXPECT_EQ(msg, "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: " + c.recusa);
                else if (e != 1) EXPECT_EQ(msg, c.recusa);
                // after a note, said where: the reason without its full stop, then what may follow
                else EXPECT_NE(msg.find(c.recusa.substr(0, c.recusa.size() - (c.recusa.back() == '.')) + ". "),
                               std::string::npos)
                    << msg;
                continue;
            }
            NotaFiscal& n = entradas[e](nfe->NotasFiscais());
            EXPECT_EQ(n.NFe().Emit.xNome, c.xNome);
            EXPECT_TRUE(n.Assinada());
            EXPECT_TRUE(plat::StartsWith(n.XMLOriginal(), kDecl + "<NFe")) << n.XMLOriginal().substr(0, 80);
            std::string saida;
            EXPECT_TRUE(comptest::XmlsecVerifica(n.GerarXML(), &saida)) << saida;
            lido = n.XMLOriginal();
        }
        // the converter and the setter: what LerXML reads; where it refuses, the bytes by their rule
        const std::string convertido = ConverterXmlParaUTF8(c.texto);
        if (!c.xNome.empty()) {
            EXPECT_EQ(OndeDifere(convertido, lido), "");
        } else {
            EXPECT_TRUE(plat::StartsWith(convertido, kDecl)) << convertido.substr(0, 80);
            EXPECT_TRUE(plat::IsValidUtf8(convertido));
        }
        auto nfe = Componente();
        NotaFiscal& n = nfe->NotasFiscais().Add();
        n.XMLOriginal(c.texto);
        EXPECT_EQ(OndeDifere(n.XMLOriginal(), convertido), "");
        // the envelope, from the note's file: the NFe LerXML reads, or the same refusal naming the file
        TProcNFe envelope;
        envelope.PathNFe(arquivo).chNFe(n.NumID()).nProt("135240000000123").Versao("4.00");
        if (c.xNome.empty()) {
            EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { envelope.GerarXML(); }),
                      "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: " + c.recusa);
        } else {
            ASSERT_TRUE(envelope.GerarXML());
            EXPECT_EQ(OndeDifere(comptest::ElementoNFe(envelope.Gerador().ArquivoFormatoXML), comptest::ElementoNFe(lido)),
                      "");
        }
    }
    // UTF-7 is not decoded by the setter: its markup stays as its bytes wrote it
    auto nfe = Componente();
    NotaFiscal& n = nfe->NotasFiscais().Add();
    n.XMLOriginal(declarada("UTF-7") + Codificado(semAcento, "UTF-7"));
    EXPECT_NE(n.XMLOriginal().find("+ADw-"), std::string::npos);
}

// A declaration is only what begins a document: what looks like one inside a signed note
// (in a CDATA section, a comment, a processing instruction) is its content. Each note,
// signed by xmlsec1, comes in an nfeProc, through the collection (behind the declaration)
// and through LerXML (as the collection hands a document on, without one): its NFe keeps
// every byte through the load and the writer, the signature verifies, and infCpl is what
// the parser reads.
TEST(NotasFiscais, ASignedNoteKeepsEveryByteWhateverItsContentLooksLike) {
    const std::string infCpl = "<infCpl>Açúcar &amp; café; obs vazia:</infCpl>";
    const struct {
        const char* nome;
        std::string de, para;  // the change made to the note before it is signed
        std::string lido;      // infCpl as the parser reads it
        std::string depois = {};  // what follows the envelope
    } casos[] = {
        {"CDATA sections that hold <? and ?>", infCpl, "<infCpl><![CDATA[a<?b]]> keep <![CDATA[c?>d]]></infCpl>",
         "a<?b keep c?>d"},
        {"a CDATA section that holds a declaration", infCpl,
         "<infCpl><![CDATA[x <?xml version=\"1.0\"?> y]]></infCpl>", "x <?xml version=\"1.0\"?> y"},
        {"a processing instruction", infCpl, "<infCpl>antes<?proc x?>depois</infCpl>", "antesdepois"},
        {"a comment inside infNFe that holds a declaration", "<ide>",
         "<!-- <?xml version=\"1.0\" encoding=\"UTF-8\"?> --><ide>", "Açúcar & café; obs vazia:"},
        {"a comment after the root that holds a declaration", "<ide>", "<ide>", "Açúcar & café; obs vazia:",
         "<!-- <?xml version=\"1.0\"?> -->"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string nfe = comptest::ElementoNFe(
            sectest::AssinadaPeloXmlsec(sectest::Trocado(comptest::NotaFixture(), c.de, c.para)));
        const std::string envelope = NfeProc(nfe) + c.depois;
        std::string saida;
        ASSERT_TRUE(comptest::XmlsecVerifica(envelope, &saida)) << saida;
        const std::function<NotaFiscal&(TNotasFiscais&)> entradas[] = {
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                EXPECT_TRUE(notas.LoadFromString(kDecl + envelope));
                return notas.Items(0);
            },
            [&](TNotasFiscais& notas) -> NotaFiscal& {
                NotaFiscal& n = notas.Add();
                n.LerXML(envelope);
                return n;
            },
        };
        for (const auto& entrada : entradas) {
            auto componente = Componente();
            NotaFiscal& n = entrada(componente->NotasFiscais());
            EXPECT_TRUE(n.Assinada());
            EXPECT_EQ(n.NFe().InfAdic.infCpl, c.lido);
            const std::string gerado = n.GerarXML();
            EXPECT_EQ(OndeDifere(comptest::ElementoNFe(gerado), nfe), "");
            EXPECT_TRUE(comptest::XmlsecVerifica(gerado, &saida)) << saida;
        }
    }
}

// The component's saving gives a text the UTF-8 declaration in place of the one that begins
// it (never a second one) and converts it without touching what is inside the document.
TEST(NotasFiscais, SavingReplacesOnlyTheDeclarationThatBeginsTheText) {
    auto nfe = Componente();
    const std::string pasta = fakes::NewScratchFolder("gravar");
    const std::string dentro = "<a><![CDATA[<?xml version=\"1.0\"?>]]><?pi x?>ção</a>";
    const struct {
        const char* nome;
        std::string texto;
        bool utf8;
    } casos[] = {
        {"already UTF-8, declared without an encoding", "<?xml version=\"1.0\"?>" + dentro, true},
        {"already UTF-8, behind a byte-order mark", "\xEF\xBB\xBF" + dentro, true},
        {"converted, without declaration", dentro, false},
        {"converted from ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + plat::Utf8ToAnsi(dentro), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_TRUE(nfe->Gravar(pasta + "nota.xml", c.texto, "", c.utf8));
        EXPECT_EQ(plat::ReadFileBytes(pasta + "nota.xml"), kDecl + dentro);
    }
}

// What follows a note is gone through once, whatever it holds: sixteen times as much of it
// costs at most about sixteen times as much to pass over (less, as the note is read in both;
// well under thirty-two). Declarations, comments and processing instructions are passed over
// where the text is cut; a log record before each comment (text that is no XML) and documents
// that are no note are each read by the parser, from where the last one ended and no further
// than the next. Those two come in pieces of a kilobyte, the longer text near the most a text
// may have: what a piece costs on its own (a parser made for it) is then small beside a pass
// over the rest of the text, so that going through the rest again for each piece shows as a
// ratio past a hundred: the parser handed the whole rest for each document (which copies it),
// or the rest searched for a note at each log record.
TEST(NotasFiscais, WhatFollowsANoteCostsInProportionToItsLength) {
    auto nfe = Componente();
    const std::string nota = comptest::NotaComNumero(7);
    const std::string registro = "2024-05-20 10:15:31 pdv 1: " + std::string(1000, '.') + "\n";
    const struct {
        const char* nome;
        std::string peca;  // what follows the note, again and again
        int pecas;         // in the shorter text; sixteen times as many in the longer
    } casos[] = {
        {"declarações", "<?xml ?>", 2000},
        {"comentários e instruções", "<!---->\r\n<?pdv x?>", 2000},
        {"linhas de registro", registro + "<!---->", 270},
        {"documentos que não são nota", "<a>" + std::string(1000, 'x') + "</a>", 270},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto texto = [&](int pecas) {
            std::string t = nota;
            for (int i = 0; i < pecas; ++i) t += c.peca;
            return t;
        };
        const std::string curto = texto(c.pecas), longo = texto(16 * c.pecas);
        ASSERT_LE(longo.size(), nfe::xml::kTamanhoMaximoXml);
        const auto carregar = [&](const std::string& t) {
            nfe->NotasFiscais().Clear();
            EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(t));
            EXPECT_EQ(nfe->NotasFiscais().Count(), 1);
        };
        const double razao = fakes::RazaoDeCustos(
            (std::string("16 vezes mais ") + c.nome).c_str(), 3, [&] { carregar(longo); }, [&] { carregar(curto); });
        EXPECT_LT(razao, 32);
    }
}

// A lot of notes (an enviNFe) is parsed once: each note is cut out where that one parse found
// it, not looked for again from the lot's start, whether its notes are in the layout's namespace
// or, as the collection also reads them, in none. Sixteen times as many notes cost about sixteen
// times as much (well under thirty-two); a parse of the lot again for each note shows as a ratio
// in the hundreds. Each note keeps its bytes, and the namespace it inherited.
TEST(NotasFiscais, ALotOfNotesIsParsedOnceWhateverItHolds) {
    auto nfe = Componente();
    for (const std::string xmlns : {" xmlns=\"http://www.portalfiscal.inf.br/nfe\"", ""}) {
        SCOPED_TRACE(xmlns.empty() ? "without a namespace" : "in the layout's namespace");
        const auto lote = [&](int notas) {
            std::string t = "<enviNFe" + xmlns + " versao=\"4.00\"><idLote>1</idLote>";
            for (int i = 1; i <= notas; ++i)
                t += "<NFe><infNFe Id=\"NFe" + std::to_string(i) + "\" versao=\"4.00\"><ide><nNF>" + std::to_string(i) +
                     "</nNF></ide><infAdic><infCpl>" + std::string(300, 'x') + "</infCpl></infAdic></infNFe></NFe>";
            return t + "</enviNFe>";
        };
        const int poucas = 120;
        const std::string curto = lote(poucas), longo = lote(16 * poucas);
        ASSERT_LE(longo.size(), nfe::xml::kTamanhoMaximoXml);
        const auto carregar = [&](const std::string& t, int notas) {
            nfe->NotasFiscais().Clear();
            EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(t));
            ASSERT_EQ(nfe->NotasFiscais().Count(), notas);
            EXPECT_EQ(nfe->NotasFiscais().Items(notas - 1).NFe().Ide.nNF, notas);
        };
        carregar(curto, poucas);
        EXPECT_NE(nfe->NotasFiscais().Items(poucas - 1).XMLOriginal().find(
                      "<NFe" + xmlns + "><infNFe Id=\"NFe" + std::to_string(poucas) + "\""),
                  std::string::npos);
        const double razao = fakes::RazaoDeCustos(
            "16 vezes mais notas num lote", 3, [&] { carregar(longo, 16 * poucas); }, [&] { carregar(curto, poucas); });
        EXPECT_LT(razao, 32);
    }
}

// Every NFe of a lot is read as a note, or the load raises where it stands: one whose namespace
// is mistyped beside a note is no note, and its end tag stands outside the notes read, as it would
// standing alone. The place is the text's own, in its bytes, whatever the lot's encoding; the
// notes before it stay, none after it.
TEST(NotasFiscais, EveryNFeOfALotIsReadOrTheLoadSaysWhere) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string sete = comptest::NotaComNumero(7), oito = comptest::NotaComNumero(8);
    // a note of the lot written without its namespace declaration, as it inherits the lot's
    const auto semXmlns = [&](const std::string& nota) { return plat::ReplaceAll(nota, " xmlns=\"" + ns + "\"", ""); };
    const std::string torta = "<NFe xmlns=\"" + ns + "/\"><infNFe Id=\"NFe1\" versao=\"4.00\"/></NFe>";
    const auto lote = [&](const std::string& dentro) {
        return "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote>" + dentro + "</enviNFe>";
    };
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                               plat::Utf8ToAnsi(lote(semXmlns(sete) + torta));
    const std::string utf16 = "\xFF\xFE" + EmUtf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                                                    lote(semXmlns(sete) + torta));
    const struct {
        const char* nome;
        std::string texto;
        int notas;             // loaded, then kept
        std::size_t fim;       // where the end tag told of stands (the byte of its "<")
    } casos[] = {
        {"a note, then an NFe of a mistyped namespace", lote(semXmlns(sete) + torta), 1,
         lote(semXmlns(sete) + torta).rfind("</NFe>")},
        {"an NFe of a mistyped namespace, then a note", lote(torta + semXmlns(sete)), 0, lote(torta).rfind("</NFe>")},
        {"the NFe of a mistyped namespace alone", torta, 0, torta.rfind("</NFe>")},
        {"a note, a lot holding a note and such an NFe, a note", sete + lote(semXmlns(oito) + torta) + sete, 2,
         sete.size() + lote(semXmlns(oito) + torta).rfind("</NFe>")},
        // (the lot read in ISO-8859-1: its accented note counts a byte a letter)
        {"the same in ISO-8859-1", latin1, 1, latin1.rfind("</NFe>")},
        {"the same in UTF-16", utf16, 1, utf16.rfind(EmUtf16("</NFe>"))},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        const std::string msg =
            fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromString(c.texto); });
        EXPECT_TRUE(plat::StartsWith(msg, "O texto tem o fim de uma nota (</NFe>)")) << msg;
        EXPECT_NE(msg.find(" na " + OndeNoTexto(c.texto, c.fim) + ", fora das notas lidas, depois de " +
                           std::to_string(c.notas) + " nota(s) lida(s)"),
                  std::string::npos)
            << OndeNoTexto(c.texto, c.fim) << ": " << msg;
        EXPECT_EQ(nfe->NotasFiscais().Count(), c.notas);
        if (c.notas) EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().Ide.nNF, 7);
    }
}

// An envelope (nfeProc, procNFe) or a lot (enviNFe) that holds no note adds none: the load says
// so, naming where it begins; the notes before it stay, none after it.
TEST(NotasFiscais, AnEnvelopeOrALotWithoutANoteAddsNone) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string sete = comptest::NotaComNumero(7), oito = comptest::NotaComNumero(8);
    const std::string vazio = "<nfeProc versao=\"4.00\" xmlns=\"" + ns +
                              "\"><protNFe versao=\"4.00\"><infProt><nProt>135</nProt></infProt></protNFe></nfeProc>";
    const std::string procVazio = "<procNFe xmlns=\"" + ns + "\"/>";
    const std::string loteVazio = "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote></enviNFe>";
    const std::string loteComVazio = "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote>\n" + vazio +
                                     "</enviNFe>";
    const struct {
        const char* nome;
        std::string texto;
        std::string elemento;  // named in the message
        std::size_t onde;      // where it begins
        int notas;             // kept
    } casos[] = {
        {"an nfeProc without its NFe", vazio, "nfeProc", 0, 0},
        {"a note, then an nfeProc without its NFe", sete + "\r\n" + vazio + oito, "nfeProc", sete.size() + 2, 1},
        {"an empty procNFe after a note", sete + procVazio, "procNFe", sete.size(), 1},
        {"a lot without a note", loteVazio, "enviNFe", 0, 0},
        {"a note, then a lot holding an nfeProc without its NFe", sete + loteComVazio, "nfeProc",
         sete.size() + loteComVazio.find("<nfeProc"), 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromString(c.texto); }),
                  "O " + c.elemento + " da " + OndeNoTexto(c.texto, c.onde) +
                      " não traz nota (NFe): um envelope ou lote sem nota não é lido como nota, e nenhuma nota dali "
                      "em diante foi carregada.");
        ASSERT_EQ(nfe->NotasFiscais().Count(), c.notas);
        for (int i = 0; i < c.notas; ++i) EXPECT_EQ(nfe->NotasFiscais().Items(i).NFe().Ide.nNF, 7);
    }
}

// A text with a document type declaration is refused whole, before anything it declares
// is read; the notes read before it stay.
TEST(NotasFiscais, ADocumentTypeDeclarationIsRefused) {
    const std::string sete = comptest::NotaComNumero(7), oito = comptest::NotaComNumero(8);
    const std::string comEntidade = plat::ReplaceAll(sete, "<xNome>EMPRESA", "<xNome>A&x;EMPRESA");
    std::string muitas;
    for (int i = 0; i < 20000; ++i) muitas += "&e;";
    struct Caso {
        const char* nome;
        std::string texto;
        int notas;  // read before it
    } casos[] = {
        {"an entity inside a value", "<!DOCTYPE NFe [<!ENTITY x \"Z\">]>" + comEntidade, 0},
        {"an internal entity referenced twenty thousand times",
         kDecl + "<!DOCTYPE NFe [<!ENTITY e \"" + std::string(100000, 'x') + "\">]>" +
             plat::ReplaceAll(sete, "obs vazia:", "obs vazia:" + muitas),
         0},
        {"an external DTD", "<!DOCTYPE NFe SYSTEM \"http://127.0.0.1:9/nfe.dtd\">" + sete, 0},
        {"a parameter entity", "<!DOCTYPE NFe [<!ENTITY % p \"<!ENTITY x 'Z'>\">%p;]>" + comEntidade, 0},
        {"a second document", oito + "\n<!DOCTYPE NFe>" + sete, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromString(c.texto); }),
                  "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.");
        EXPECT_EQ(nfe->NotasFiscais().Count(), c.notas);
    }
}

namespace {

// A note as a text without signature (and without protocol, unless `comProtocolo`: then
// an nfeProc): a synthetic one written by the writer, or a fixture read and written again.
std::string TextoSemAssinatura(const std::function<void(nfe::nota::TNFe&)>& preencher, bool comProtocolo = false) {
    nfe::nota::TNFe nfe;
    preencher(nfe);
    nfe.signature.Clear();
    if (!comProtocolo) nfe.procNFe.nProt("");
    TNFeXmlWriter w(nfe);
    w.Opcoes().RetirarAcentos(false);
    w.GerarXml();
    return w.Document().Xml();
}

std::function<void(nfe::nota::TNFe&)> Lida(const std::string& caminho) {
    return [caminho](nfe::nota::TNFe& nfe) {
        TNFeXmlReader leitor(&nfe);
        leitor.Arquivo(plat::ReadFileBytes(caminho));
        leitor.LerXml();
    };
}

// What a note of the collection holds after signing and validating, and the failure.
struct Resultado {
    std::string original, assinado, alertas, erro, erroCompleto, excecao;
    TSignature assinatura;
};

// The note loaded, issued by the certificate's company, signed and validated. With
// `peloTexto`, a signing hook that changes nothing sends the note through its text.
Resultado AssinarEValidar(const std::string& texto, bool peloTexto, bool identar, bool invalida) {
    auto nfe = Componente();
    nfe->Configuracoes().Geral().RetirarAcentos(false).IdentarXML(identar);
    if (peloTexto)
        nfe->SSL().AntesDeAssinar([](std::string&, const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&) {});
    nfe->NotasFiscais().LoadFromString(texto);
    NotaFiscal& n = nfe->NotasFiscais().Items(0);
    n.NFe().Emit.CNPJCPF = notas::kCnpjEmitente;
    if (invalida) n.NFe().Emit.xNome.clear();
    Resultado r;
    try {
        nfe->NotasFiscais().Assinar();
        nfe->NotasFiscais().Validar();
    } catch (const EIbiraNFeException& e) {
        r.excecao = e.what();
    }
    r.original = n.XMLOriginal();
    r.assinado = n.XMLAssinado();
    r.alertas = n.Alertas();
    r.erro = n.ErroValidacao();
    r.erroCompleto = n.ErroValidacaoCompleto();
    r.assinatura = n.NFe().signature;
    return r;
}

}  // namespace

// The collection signs the writer's document and validates it where it stands, and puts the
// QR code into it after signing: the signed text, the model's signature, the alerts and the
// validation's answer (a failure told in the same words) are those of the road through the
// text, which writes the note again with its QR code. For NFC-e (with or without a QR code
// when loaded, of layouts 4.00 and 3.10, in an nfeProc), NF-e (with the QR code of a
// simplified print, or without one), synthetic notes and fixtures, on one line or indented.
TEST(NotasFiscais, TheWritersDocumentIsSignedAndValidatedAsItsTextWouldBe) {
    const notas::FusoFixo fuso;
    const std::string dados = std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/";
    // `valida`: the note follows the schema of its version (some fixtures carry what it
    // refuses, and are refused in the same words either way)
    const struct {
        const char* nome;
        std::function<void(nfe::nota::TNFe&)> preencher;
        bool valida;
        bool comProtocolo = false;
    } notasDeTeste[] = {
        {"NFC-e de 5 itens", [](nfe::nota::TNFe& n) { notas::NFCe(n, 5); }, true},
        {"NFC-e 3.10",
         [](nfe::nota::TNFe& n) {
             notas::NFCe(n, 2);
             n.infNFe.Versao = 3.10;
         },
         true},
        // (its print type is not among those the schema of 4.00 takes)
        {"NF-e de impressão simplificada",
         [](nfe::nota::TNFe& n) {
             notas::NFeNormal(n);
             n.Ide.tpImp = TIbiraTipoImpressao::tiSimplificadoTipo2;
         },
         false},
        {"nfce_proc_v400.xml sem assinatura, com o protocolo", Lida(testing_nfe::FixturePath("nfce_proc_v400.xml")),
         false, true},
        {"NFC-e do Simples Nacional", notas::NFCeSimples, true},
        {"NF-e do regime normal", notas::NFeNormal, true},
        {"NF-e de compra governamental", notas::NFeCompraGovernamental, true},
        {"nfce.xml", Lida(testing_nfe::FixturePath("nfce.xml")), true},
        {"nfce_proc_v400.xml", Lida(testing_nfe::FixturePath("nfce_proc_v400.xml")), false},
        {"nfe_icms_v400.xml", Lida(testing_nfe::FixturePath("nfe_icms_v400.xml")), true},
        {"nfe_servico_reforma_procNFe.xml", Lida(testing_nfe::FixturePath("nfe_servico_reforma_procNFe.xml")), false},
        {"nfe_v310.xml", Lida(testing_nfe::FixturePath("nfe_v310.xml")), true},
        {"nfce_pisespec.xml", Lida(dados + "nfce_pisespec.xml"), true},
        {"nfce_cpf_12_digitos.xml", Lida(dados + "nfce_cpf_12_digitos.xml"), false},
    };
    const struct {
        const char* nome;
        bool identar, invalida;
    } modos[] = {{"numa linha", false, false}, {"indentada", true, false}, {"sem o nome do emitente", false, true}};
    for (const auto& nota : notasDeTeste) {
        const std::string texto = TextoSemAssinatura(nota.preencher, nota.comProtocolo);
        for (const auto& modo : modos) {
            SCOPED_TRACE(std::string(nota.nome) + ", " + modo.nome);
            const Resultado emMemoria = AssinarEValidar(texto, false, modo.identar, modo.invalida);
            const Resultado peloTexto = AssinarEValidar(texto, true, modo.identar, modo.invalida);
            EXPECT_EQ(emMemoria.assinado, peloTexto.assinado);
            EXPECT_EQ(emMemoria.original, peloTexto.original);
            EXPECT_EQ(emMemoria.alertas, peloTexto.alertas);
            EXPECT_EQ(emMemoria.excecao, peloTexto.excecao);
            EXPECT_EQ(emMemoria.erro, peloTexto.erro);
            EXPECT_EQ(emMemoria.erroCompleto, peloTexto.erroCompleto);
            EXPECT_EQ(emMemoria.assinatura.DigestValue, peloTexto.assinatura.DigestValue);
            EXPECT_EQ(emMemoria.assinatura.SignatureValue, peloTexto.assinatura.SignatureValue);
            EXPECT_EQ(emMemoria.assinatura.URI, peloTexto.assinatura.URI);
            EXPECT_EQ(emMemoria.assinatura.X509Certificate, peloTexto.assinatura.X509Certificate);
            EXPECT_FALSE(emMemoria.assinado.empty());
            EXPECT_EQ(emMemoria.excecao.empty(), nota.valida && !modo.invalida) << emMemoria.excecao;
            if (modo.identar || modo.invalida) continue;
            std::string saida;
            EXPECT_TRUE(comptest::XmlsecVerifica(emMemoria.assinado, &saida)) << saida;
        }
    }
}

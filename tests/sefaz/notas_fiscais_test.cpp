// The notes collection: splitting a text into its documents, the texts of a note, the
// model read from it, signing with the QR code, and validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include <unistd.h>

#include "componente_support.h"
#include "fakes/custo.h"
#include "fakes/error_message.h"
#include "nfe/nfce_assinada.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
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

// A file over the limit is refused by its size, naming it, before it is read: the process
// reads next to nothing of a file of 200 MB (a sparse one, which takes no room on disk). A
// file of one note, behind its byte-order mark and without declaration, loads.
TEST(NotasFiscais, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    const std::string pasta = fakes::NewScratchFolder("notas");
    const std::string grande = pasta + "grande.xml";
    plat::WriteFileAtomic(grande, comptest::NotaComNumero(7));
    ASSERT_EQ(::truncate(grande.c_str(), 200l * 1024 * 1024), 0);
    // bytes this process has read through the system so far
    const auto lidos = [] {
        const std::string io = plat::ReadFileBytes("/proc/self/io");
        return std::stoull(io.substr(io.find("rchar:") + 6));
    };
    auto nfe = Componente();
    const auto antes = lidos();
    EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromFile(grande); }),
              "O XML tem 200,0 MB (209.715.200 bytes); o limite é de 5 MB (5.242.880 bytes).");
    EXPECT_LT(lidos() - antes, 1024u * 1024u);
    EXPECT_EQ(nfe->NotasFiscais().Count(), 0);

    const std::string pequeno = pasta + "pequeno.xml";
    plat::WriteFileAtomic(pequeno, "\xEF\xBB\xBF" + comptest::NotaComNumero(8));
    ASSERT_TRUE(nfe->NotasFiscais().LoadFromFile(pequeno));
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().Ide.nNF, 8);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NomeArq(), pequeno);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(8));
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
// is passed over; a further note is read, and one that cannot be read raises, the notes
// read before it kept. A signed note keeps its NFe's bytes and its signature through the
// load and the writer.
TEST(NotasFiscais, WhatFollowsANoteInItsFile) {
    const std::string assinada = comptest::ElementoNFe(comptest::Assinar(nullptr, comptest::NotaFixture()));
    const std::string envelope = NfeProc(assinada);
    const std::string oito = comptest::NotaComNumero(8);
    std::string outros;  // documents that are no note, as many as a hostile text may pile up
    for (int i = 0; i < 20000; ++i) outros += "<a/>";
    struct Caso {
        const char* nome;
        std::string texto;
        int notas;            // loaded
        bool falha = false;   // and then the parser's reason raised
    } casos[] = {
        {"one trailing comment", envelope + "<!-- gravado pelo PDV -->", 1},
        {"two trailing comments", envelope + "\n<!-- gravado pelo PDV -->\n<!-- 2024-05-20 10:15:32 -->", 1},
        {"a trailing processing instruction", envelope + "<?pdv versao=\"3.1\"?>", 1},
        {"CR LF after the root", envelope + "\r\n", 1},
        {"a log line after", envelope + "\r\n2024-05-20 10:15:32 [INFO] nota gravada em disco", 1},
        {"an HTML tail after", envelope + "<html><body><p>Nota autorizada<br></p></body></html>", 1},
        {"a truncated second copy", envelope + envelope.substr(0, envelope.size() / 2), 1},
        {"two notes with a comment between", envelope + "<!-- a seguinte -->" + oito, 2},
        {"a bare NFe, then an nfeProc", oito + envelope, 2},
        {"a comment before the root", "<!-- gravado pelo PDV -->" + envelope, 1},
        {"a note after a log line that follows one", envelope + "\nnota seguinte:\n" + oito, 2},
        {"a comment and a log line, then a note", envelope + "<!-- fim -->\n2024-05-20 gravada\n" + oito, 2},
        {"a second note broken in its middle", envelope + plat::ReplaceAll(oito, "</natOp>", "</natop>"), 1, true},
        {"a second envelope cut after its NFe", envelope + envelope.substr(0, envelope.find("<protNFe")), 1, true},
        {"20,000 documents that are no note, then a note", outros + envelope, 1},
        {"20,000 documents that are no note after a note", envelope + outros, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        TNotasFiscais& notas = nfe->NotasFiscais();
        if (c.falha)
            EXPECT_THROW(notas.LoadFromString(c.texto), EIbiraXmlException);
        else
            EXPECT_TRUE(notas.LoadFromString(c.texto));
        ASSERT_EQ(notas.Count(), c.notas);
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

// What follows a note is gone through once: eight times as many declarations after it cost
// about eight times as much to pass over at the most (well under twenty), where taking each
// out of the text, moving the rest each time, cost sixty-four times as much.
TEST(NotasFiscais, WhatFollowsANoteCostsInProportionToItsLength) {
    auto nfe = Componente();
    const auto custo = [&](int declaracoes) {
        std::string texto = comptest::NotaComNumero(7);
        for (int i = 0; i < declaracoes; ++i) texto += "<?xml ?>";
        return fakes::MenorCusto(3, [&] {
            nfe->NotasFiscais().Clear();
            EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(texto));
            EXPECT_EQ(nfe->NotasFiscais().Count(), 1);
        });
    };
    const double custo1 = custo(5000), custo8 = custo(40000);
    EXPECT_LT(custo8, 20 * custo1) << custo8 << " s against " << custo1 << " s";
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

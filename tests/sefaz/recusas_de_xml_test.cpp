// The refusals of an XML text or file reach the operator in Portuguese: the parser's reason of
// a text, and, for a file, the file's name, which the reasons of a text do not carry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "componente_support.h"
#include "fakes/process.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/xml/codificacao.h"
#include "nfe/xml/gerador.h"
#include "nfe/xml/parse_seguro.h"
#include "nfe/xml/xml_document.h"

// The collection says why a text is not read in Portuguese, libxml2's words after it as detail.
TEST(RecusasDeXml, TheCollectionSaysWhyATextIsNotReadInPortuguese) {
    auto nfe = comptest::NovoComponente();
    const std::string texto = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n<b></NFe>";
    EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromString(texto); }),
              "Uma tag de fechamento não corresponde à tag aberta (elementos trocados ou não fechados) (libxml2: "
              "Opening and ending tag mismatch: b line 2 and NFe)");
    EXPECT_EQ(nfe->NotasFiscais().Count(), 0);
}

// Every loader of an XML file, over a file that is no XML, one in an encoding the program does
// not read, one with a document type declaration and one over the size limit: a refusal of
// what the file holds is "O arquivo "<file>" não pôde ser lido como XML: <the text's reason>"
// (the size's is said as the file is read, naming it too). A loader that only takes the text
// (the text reader TLeitor) refuses nothing but an encoding it cannot read.
TEST(RecusasDeXml, ARefusalOfAFilesContentNamesTheFile) {
    const std::string pasta = fakes::NewScratchFolder("arquivonomeado");
    const std::string nota = comptest::NotaComNumero(7);
    const std::string naoXml = pasta + "nao_xml.xml", codificacao = pasta + "codificacao.xml",
                      doctype = pasta + "doctype.xml", grande = pasta + "grande.xml";
    plat::WriteFileAtomic(naoXml, "isto não é xml\r\n");
    plat::WriteFileAtomic(codificacao, "<?xml version=\"1.0\" encoding=\"X-NENHUMA\"?>" + nota);
    plat::WriteFileAtomic(doctype, "<!DOCTYPE NFe>" + nota);
    plat::WriteFileAtomic(grande, nota);
    ASSERT_EQ(::truncate(grande.c_str(), 5l * 1024 * 1024 + 1), 0);
    const auto comoXml = [](const std::string& arquivo, const std::string& motivo) {
        return "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: " + motivo;
    };

    const std::string notas = "TNotasFiscais::LoadFromFile", documento = "TIbiraXmlDocument::LoadFromFile",
                      leitorNFe = "TNFeXmlReader", leitor = "TLeitor::CarregarArquivo", envelope = "TProcNFe::PathNFe";
    const std::map<std::string, std::function<void(const std::string&)>> carregadores = {
        {notas, [](const std::string& a) { comptest::NovoComponente()->NotasFiscais().LoadFromFile(a); }},
        {documento, [](const std::string& a) { TIbiraXmlDocument().LoadFromFile(a); }},
        {leitorNFe,
         [](const std::string& a) {
             nfe::nota::TNFe lida;
             TNFeXmlReader r(&lida);
             r.CarregarArquivo(a);
             r.LerXml();
         }},
        {leitor, [](const std::string& a) { TLeitor().CarregarArquivo(a); }},
        {envelope,
         [](const std::string& a) {
             TProcNFe proc;
             proc.PathNFe(a);
             proc.GerarXML();
         }},
    };
    const struct {
        const char* nome;
        std::string arquivo, recusa;
        std::set<std::string> semRecusa;  // the loaders that take the text as it is
    } casos[] = {
        {"a file that is no XML", naoXml,
         comoXml(naoXml, "O texto está vazio ou não começa com um elemento XML (falta o \"<\" da primeira tag) "
                         "(libxml2: Start tag expected, '<' not found)"),
         {leitor}},
        {"a file in an encoding the program does not read", codificacao,
         comoXml(codificacao, nfe::xml::CodificacaoNaoLida("X-NENHUMA")), {}},
        {"a file with a document type declaration", doctype, comoXml(doctype, nfe::xml::kRecusaDoctype), {leitor}},
        {"a file over the size limit", grande,
         "Não foi possível ler o arquivo \"" + grande +
             "\": o XML tem 5,0 MB (5.242.881 bytes); o limite é de 5 MB (5.242.880 bytes).",
         {}},
    };
    for (const auto& c : casos) {
        for (const auto& [nome, carregar] : carregadores) {
            SCOPED_TRACE(std::string(c.nome) + ", " + nome);
            EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { carregar(c.arquivo); }),
                      c.semRecusa.count(nome) ? "no error" : c.recusa);
        }
    }
}

// The notes read before a refusal stay in the collection, with the file's name.
TEST(RecusasDeXml, TheNotesReadBeforeTheRefusalStayWithTheFilesName) {
    const std::string arquivo = fakes::NewScratchFolder("arquivonomeado") + "notas.xml";
    plat::WriteFileAtomic(arquivo, comptest::NotaComNumero(7) + "<!-- lote -- 12 -->" + comptest::NotaComNumero(8));
    auto nfe = comptest::NovoComponente();
    const std::string msg = fakes::MessageOf<EIbiraXmlException>([&] { nfe->NotasFiscais().LoadFromFile(arquivo); });
    EXPECT_TRUE(plat::StartsWith(msg, "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: O texto não pôde ser "
                                      "lido a partir da linha "))
        << msg;
    ASSERT_EQ(nfe->NotasFiscais().Count(), 1);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NFe().Ide.nNF, 7);
    EXPECT_EQ(nfe->NotasFiscais().Items(0).NomeArq(), arquivo);
}

// The reader's refusal of the note a file holds, once the file was read as XML (an NFe it cannot
// take, a value that does not read), names the file too: "A nota do arquivo "<file>" não pôde
// ser lida: <the reader's reason>".
TEST(RecusasDeXml, TheReadersRefusalOfTheNoteAFileHoldsNamesTheFile) {
    const std::string pasta = fakes::NewScratchFolder("notanomeada");
    const std::string semInfNFe = pasta + "sem_infnfe.xml", data = pasta + "data.xml";
    plat::WriteFileAtomic(semInfNFe, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x/></NFe>");
    plat::WriteFileAtomic(data, plat::ReplaceAll(comptest::NotaComNumero(7), "<dhEmi>2024-05-20T10:15:30-03:00</dhEmi>",
                                                 "<dhEmi>ontem</dhEmi>"));
    const struct {
        const char* nome;
        std::string arquivo, motivo;
    } casos[] = {
        {"an NFe the reader cannot take", semInfNFe, "Arquivo xml incorreto."},
        {"a date that does not read", data, "'ontem' não é uma data válida"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(fakes::MessageOf<plat::Exception>(
                      [&] { comptest::NovoComponente()->NotasFiscais().LoadFromFile(c.arquivo); }),
                  "A nota do arquivo \"" + c.arquivo + "\" não pôde ser lida: " + c.motivo);
        // the NF-e reader of a file, its own refusals as the parser's
        EXPECT_EQ(fakes::MessageOf<plat::Exception>([&] {
                      nfe::nota::TNFe lida;
                      TNFeXmlReader r(&lida);
                      r.CarregarArquivo(c.arquivo);
                      r.LerXml();
                  }),
                  "A nota do arquivo \"" + c.arquivo + "\" não pôde ser lida: " + c.motivo);
    }
}

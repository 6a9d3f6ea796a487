// The XML export against the demonstration database: the archive reopened entry by entry,
// the counters, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/controller.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/download_xml/download_xml.h"
#include "demo_program.h"
#include "exportacao_inteira.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "platform/scratch_folder.h"
#include "fakes/error_message.h"

using testing_app::DemoProgram;

namespace {

std::string Message(const std::function<void()>& f) { return fakes::MessageOf(f); }

using Row = DemoProgram::Note;

class DownloadXmlTest : public ::testing::Test {
protected:
    DemoProgram demo;
    testing_tmp::ScratchFolder out;
    std::shared_ptr<IZarpelController> controller = TZarpelController::New();
    std::vector<std::string> log;
    // the first company, asked for as the window asks: lower case without braces
    std::string idEmpresa = plat::NormalizeCompanyId(demo::Companies()[0].id);

    void SetUp() override {
        controller->Components()->Log()->OnLog([this](const std::string& t) { log.push_back(t); });
    }

    std::shared_ptr<IZarpelServiceDownloadXml> Service(const std::string& file, int diaInicio = 1, int diaFim = 31) {
        auto s = controller->Service()->DownloadXml();
        s->IdEmpresa(idEmpresa)
            ->DataInicio(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, diaInicio))
            ->DataFim(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, diaFim))
            ->FileName(file);
        return s;
    }
    int32_t SqlInt(const std::string& sql) const { return demo.Scalar(sql).AsInteger(); }
};

TEST_F(DownloadXmlTest, ArchiveHoldsEveryStoredXmlByNumberWithTheCountersOfTheExport) {
    const std::string file = out / "marco.zip";
    auto s = Service(file);
    EXPECT_EQ(s->QuantidadeAutorizadas(), 0);
    EXPECT_EQ(s->ValorAutorizadas().Raw(), 0);

    s->Executar();

    const std::vector<Row> rows = demo.Notes(idEmpresa);
    ASSERT_EQ(rows.size(), 40u);
    const plat::ZipReader zip = plat::ZipReader::FromFile(file);
    const std::vector<std::string> names = zip.EntryNames();
    ASSERT_EQ(names.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(names[i], "1/" + rows[i].chave + ".xml");
        EXPECT_EQ(zip.Read(names[i]), demo.StoredXml(rows[i].chave)) << names[i];
    }

    const std::string where = " from nfce_notaeletronica where zq_id(idEmpresa) = '" + idEmpresa + "' and situacao = 'AUTORIZADA'";
    EXPECT_EQ(s->QuantidadeAutorizadas(), SqlInt("select count(*)" + where));
    EXPECT_EQ(s->ValorAutorizadas().Raw(), SqlInt("select cast(round(sum(valorTotal) * 10000) as integer)" + where));

    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "Carregando notas do período");
    EXPECT_EQ(log[1], "40 notas encontradas.");
    EXPECT_EQ(log[2], "Baixando XML nota 1 de 40.");
    EXPECT_EQ(log.back(), "Salvando arquivo em " + file);
    EXPECT_EQ(plat::ListFiles(out.Path()), std::vector<std::string>{"marco.zip"});
    EXPECT_EQ(s->QuantidadeSemXmlAutorizado(), 0);
    EXPECT_EQ(s->MensagemArquivoSalvo(), "Arquivo salvo com sucesso.");
}

// The archive written as the notes are read is, byte for byte, the one the export built whole
// in memory: the same entries, names and order, the same compressed bytes, the same log lines;
// over a month with a blank and an unsafe series, a note without XML and an authorised note
// without its protocol. Nothing but the archive is left in the folder.
TEST_F(DownloadXmlTest, TheArchiveIsTheOneBuiltWholeInMemoryByteForByte) {
    const plat::TDateTime agora = plat::EncodeDateTime(2026, 4, 2, 14, 25, 36, 0);
    plat::SetClock(std::make_shared<plat::ManualClock>(agora));
    struct Restaura {
        ~Restaura() { plat::SetClock(nullptr); }
    } restaura;
    const std::vector<Row> rows = demo.Notes(idEmpresa);
    demo.Exec("update nfce_notaeletronica set serie = '   ' where chaveEletronica = '" + rows[0].chave + "'");
    demo.Exec("update nfce_notaeletronica set serie = '../x' where chaveEletronica = '" + rows[2].chave + "'");
    demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + rows[4].chave + "'");
    demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '" +
              plat::Base64Encode("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + rows[6].chave +
                                 "\" versao=\"4.00\"/></NFe>") +
              "' where chaveEletronica = '" + rows[6].chave + "'");
    demo.Exec("update nfce_notaeletronica set situacao = 'AUTORIZADA' where chaveEletronica = '" + rows[6].chave + "'");

    const std::string file = out / "marco.zip";
    Service(file)->Executar();
    const std::vector<std::string> linhas = log;
    log.clear();
    const std::string inteiro = testing_app::ExportacaoInteira(
        *controller->DAO(), idEmpresa, plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1),
        plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31), agora, *controller->Components()->Log());

    const std::string escrito = plat::ReadFileBytes(file);
    EXPECT_TRUE(escrito == inteiro) << escrito.size() << " bytes written, " << inteiro.size() << " built whole";
    const plat::ZipReader novo = plat::ZipReader::FromFile(file), antigo = plat::ZipReader::FromBytes(inteiro);
    ASSERT_EQ(novo.EntryNames(), antigo.EntryNames());
    EXPECT_EQ(novo.EntryNames().size(), rows.size() - 1);
    EXPECT_EQ(novo.EntryNames()[0], "SemSerie/" + rows[0].chave + ".xml");
    for (const std::string& nome : novo.EntryNames()) EXPECT_EQ(novo.Read(nome), antigo.Read(nome)) << nome;

    // the same lines up to the saving, which the one built whole did not reach here
    ASSERT_GE(linhas.size(), log.size() + 2);
    EXPECT_EQ(std::vector<std::string>(linhas.begin(), linhas.begin() + static_cast<std::ptrdiff_t>(log.size())), log);
    EXPECT_EQ(linhas[log.size()], "Salvando arquivo em " + file);
    EXPECT_NE(linhas.back().find(rows[6].chave + "): sem protNFe"), std::string::npos) << linhas.back();
    EXPECT_EQ(plat::ListFiles(out.Path()), std::vector<std::string>{"marco.zip"});
}

TEST_F(DownloadXmlTest, BlankUnsafeAndMissingSeriesOrXml) {
    const std::vector<Row> rows = demo.Notes(idEmpresa);
    demo.Exec("update nfce_notaeletronica set serie = '   ' where chaveEletronica = '" + rows[0].chave + "'");
    demo.Exec("update nfce_notaeletronica set serie = ' 1 ' where chaveEletronica = '" + rows[1].chave + "'");
    demo.Exec("update nfce_notaeletronica set serie = '../../etc' where chaveEletronica = '" + rows[2].chave + "'");
    demo.Exec("update nfce_notaeletronica set serie = '..' where chaveEletronica = '" + rows[3].chave + "'");
    demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + rows[4].chave + "'");
    const std::string file = out / "a.zip";
    Service(file)->Executar();

    const std::vector<std::string> names = plat::ZipReader::FromFile(file).EntryNames();
    ASSERT_EQ(names.size(), rows.size() - 1);
    EXPECT_EQ(names[0], "SemSerie/" + rows[0].chave + ".xml");
    EXPECT_EQ(names[1], "1/" + rows[1].chave + ".xml");
    EXPECT_EQ(names[2], ".._.._etc/" + rows[2].chave + ".xml");
    EXPECT_EQ(names[3], "__/" + rows[3].chave + ".xml");
    EXPECT_EQ(names[4], "1/" + rows[5].chave + ".xml");
    for (const auto& n : names) EXPECT_TRUE(plat::IsSafeEntryName(n)) << n;
    EXPECT_NE(std::find(log.begin(), log.end(), "Xml " + rows[4].chave + " não encontrado"), log.end());
}

TEST_F(DownloadXmlTest, EntryNamesStayInTheirFolder) {
    struct Case {
        const char* serie;
        const char* chave;
        const char* nome;
    } cases[] = {
        {"", "K", "SemSerie/K.xml"},          {" \t", "K", "SemSerie/K.xml"},     {" 2 ", "K", "2/K.xml"},
        {"a/b", "K", "a_b/K.xml"},            {"a\\b", "K", "a_b/K.xml"},         {"C:", "K", "C_/K.xml"},
        {".", "K", "_/K.xml"},                {"..", "../..", "__/.._...xml"},     {"1", "x/../../y", "1/x_.._.._y.xml"},
    };
    for (const Case& c : cases) {
        TZarpelModeloNotaEletronica nota;
        nota.Serie(c.serie).ChaveEletronica(c.chave);
        const std::string nome = TZarpelServiceDownloadXml::NomeEntrada(nota);
        EXPECT_EQ(nome, c.nome) << c.serie;
        EXPECT_TRUE(plat::IsSafeEntryName(nome)) << nome;
    }
}

// Notes recorded as authorised whose stored XML is not the authorised one still go into the
// archive under their names, and the export ends naming them with why: the shape step 1 leaves
// (a pending note found authorised under its access key keeps its contingency XML, whose Id is
// the contingency key and which has no protNFe), a note without its protocol, and one whose
// protocol is only written in a comment (no text search is fooled by it).
TEST_F(DownloadXmlTest, AuthorisedNotesWithoutTheirAuthorisedXmlAreNamedAtTheEnd) {
    auto q = demo.Local()->NewQuery();
    q->Add("select chaveEletronica, chaveContingencia, numeroNota from nfce_notaeletronica")
        .Add("where zq_id(idEmpresa) = zq_id(:id) and situacao in ('CONTINGENCIA', 'ERRO')")
        .Add("and chaveContingencia <> chaveEletronica order by numeroNota")
        .ParamText("id", idEmpresa);
    const auto ds = q->Open();
    ASSERT_FALSE(ds->Eof());
    const std::string pendente = ds->FieldByName("chaveEletronica").AsString();
    const std::string contingencia = ds->FieldByName("chaveContingencia").AsString();
    const int numeroPendente = static_cast<int>(ds->FieldByName("numeroNota").AsFloat());
    ASSERT_EQ(app::servicos::ChaveDoXml(demo.StoredXml(pendente)), contingencia);
    demo.Exec("update nfce_notaeletronica set situacao = 'AUTORIZADA', status = 100 where chaveEletronica = '" +
              pendente + "'");

    auto numero = [&](const std::string& chave) {
        return static_cast<int>(
            demo.Scalar("select numeroNota from nfce_notaeletronica where chaveEletronica = '" + chave + "'").AsFloat());
    };
    const std::vector<std::string> autorizadas = [&] {
        std::vector<std::string> v;
        auto a = demo.Local()->NewQuery();
        a->Add("select chaveEletronica from nfce_notaeletronica where zq_id(idEmpresa) = zq_id(:id)")
            .Add("and situacao = 'AUTORIZADA' and chaveEletronica <> :p order by numeroNota")
            .ParamText("id", idEmpresa)
            .ParamText("p", pendente);
        for (auto r = a->Open(); !r->Eof(); r->Next()) v.push_back(r->FieldByName("chaveEletronica").AsString());
        return v;
    }();
    ASSERT_GE(autorizadas.size(), 2u);
    const std::string semProtocolo = autorizadas[0], comentario = autorizadas[1];
    auto guardar = [&](const std::string& chave, const std::string& xml) {
        demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '" + plat::Base64Encode(xml) +
                  "' where chaveEletronica = '" + chave + "'");
    };
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    guardar(semProtocolo, "<NFe xmlns=\"" + ns + "\"><infNFe Id=\"NFe" + semProtocolo + "\" versao=\"4.00\"/></NFe>");
    guardar(comentario, "<nfeProc xmlns=\"" + ns + "\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + comentario +
                            "\" versao=\"4.00\"/></NFe><!--<protNFe><infProt><chNFe>" + comentario +
                            "</chNFe><cStat>100</cStat></infProt></protNFe>--></nfeProc>");

    const std::string file = out / "marco.zip";
    auto s = Service(file);
    s->Executar();

    // every note still has its entry, with its stored bytes
    const plat::ZipReader zip = plat::ZipReader::FromFile(file);
    for (const std::string& chave : {pendente, semProtocolo, comentario})
        EXPECT_EQ(zip.Read("1/" + chave + ".xml"), demo.StoredXml(chave)) << chave;

    struct Item {
        int numero;
        std::string texto;
    };
    std::vector<Item> itens = {
        {numeroPendente, plat::Format("nota %d (%s): Id de outra chave (%s), sem protNFe", numeroPendente, pendente,
                                      contingencia)},
        {numero(semProtocolo), plat::Format("nota %d (%s): sem protNFe", numero(semProtocolo), semProtocolo)},
        {numero(comentario), plat::Format("nota %d (%s): sem protNFe", numero(comentario), comentario)},
    };
    std::sort(itens.begin(), itens.end(), [](const Item& a, const Item& b) { return a.numero < b.numero; });
    // a line with the count, then one indented line per note, in the notes' order
    std::vector<std::string> esperado = {
        "Salvando arquivo em " + file,
        "Atenção: 3 nota(s) autorizada(s) foram para o arquivo sem o XML autorizado (sem o protocolo de autorização "
        "da própria chave); não as use como XML autorizado:"};
    for (const Item& i : itens) esperado.push_back("  " + i.texto);
    ASSERT_GE(log.size(), esperado.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(esperado.size()), log.end()), esperado);
    // and the window's closing message says so
    EXPECT_EQ(s->QuantidadeSemXmlAutorizado(), 3);
    EXPECT_EQ(s->MensagemArquivoSalvo(), "Arquivo salvo com sucesso.\r\nAtenção: 3 nota(s) autorizada(s) foram para o "
                                         "arquivo sem o XML autorizado; o log as relaciona.");
}

TEST_F(DownloadXmlTest, NoStoredXmlGivesAnEmptyValidArchive) {
    demo.Exec("delete from nfce_notaeletronica_content");
    const std::string file = out / "vazio.zip";
    Service(file)->Executar();
    EXPECT_TRUE(plat::ZipReader::FromFile(file).EntryNames().empty());
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return plat::EndsWith(l, " não encontrado"); }),
              40);
}

TEST_F(DownloadXmlTest, AuthorisedTotalIsExactAndFollowsTheLastExport) {
    demo.Exec("update nfce_notaeletronica set valorTotal = 0.1");
    auto s = Service(out / "1.zip", 1, 31);
    s->Executar();
    const int32_t todos = s->QuantidadeAutorizadas();
    // the first day then holds notes 1, 2 and 4, authorised, and note 3, cancelled
    demo.Exec("update nfce_notaeletronica set dataEmissao = '2026-03-01 10:00:00.000' where numeroNota <= 4");
    Service(out / "2.zip", 1, 1)->Executar();
    EXPECT_GT(todos, 3);
    EXPECT_EQ(s->QuantidadeAutorizadas(), 3);
    EXPECT_EQ(s->ValorAutorizadas().Raw(), 3000);  // 0.1 + 0.1 + 0.1, exactly 0.3
}

TEST_F(DownloadXmlTest, PendingContingenciesOfBothEnvironmentsAndDeadMessagesOfBothTables) {
    const std::vector<Row> rows = demo.Notes(idEmpresa);
    auto s = Service(out / "x.zip");
    const std::string empresa = " where zq_id(idEmpresa) = '" + idEmpresa + "'";
    const int32_t pendentes = SqlInt("select count(*) from nfce_notaeletronica" + empresa +
                                     " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')");
    ASSERT_GT(pendentes, 1);
    EXPECT_EQ(s->QuantidadeContingenciasPendentes(), pendentes);
    demo.Exec("update nfce_notaeletronica set ambiente = 'HOMOLOGACAO' where formaEmissao = 'OFFLINE' and situacao = 'ERRO'");
    EXPECT_EQ(s->QuantidadeContingenciasPendentes(), pendentes);

    const int32_t locais = SqlInt("select count(*) from nfce_mensagem_morta" + empresa);
    const int32_t nuvem = SqlInt("select count(*) from nfce_mensagemcloud_morta" + empresa);
    ASSERT_GT(locais, 0);
    ASSERT_GT(nuvem, 0);
    EXPECT_EQ(s->QuantidadeMensagensMortas(), locais + nuvem);
    // the shared object stays on the cloud table for the next caller
    EXPECT_EQ(controller->DAO()->MensagemMorta()->Quantidade(), nuvem);

    demo.Exec("delete from nfce_mensagem_morta");
    demo.Exec("delete from nfce_mensagemcloud_morta");
    EXPECT_EQ(s->QuantidadeMensagensMortas(), 0);
}

TEST_F(DownloadXmlTest, StartAfterEndIsRefusedBeforeAnything) {
    auto s = Service(out / "x.zip", 20, 10);
    EXPECT_EQ(Message([&] { s->Executar(); }), "Período inválido.");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(plat::ListFiles(out.Path()).empty());
}

// The year bound follows the clock: on 5 January 2027 that month exports and the next year's
// does not, with the other period rules unchanged.
TEST(DownloadXmlPeriodo, TheYearBoundIsTheCurrentOne) {
    auto relogio = std::make_shared<plat::ManualClock>(plat::EncodeDateTime(2027, 1, 5, 9, 30, 0, 0));
    plat::SetClock(relogio);
    struct Restaura {
        ~Restaura() { plat::SetClock(nullptr); }
    } restaura;
    struct Caso {
        plat::TDateTime inicio, fim;
        const char* erro;  // nullptr: the period passes
    } casos[] = {
        {plat::EncodeDate(2027, 1, 1), plat::EncodeDate(2027, 1, 31), nullptr},
        {plat::EncodeDate(2026, 12, 15), plat::EncodeDate(2027, 1, 5), nullptr},
        {plat::EncodeDate(2027, 12, 1), plat::EncodeDate(2027, 12, 31), nullptr},
        {plat::EncodeDate(2028, 1, 1), plat::EncodeDate(2028, 1, 31), "Período inválido."},
        {plat::EncodeDate(2027, 12, 31), plat::EncodeDate(2028, 1, 1), "Período inválido."},
        {plat::EncodeDate(2027, 1, 10), plat::EncodeDate(2027, 1, 5), "Período inválido."},
        {plat::EncodeDate(2027, 1, 1), plat::EncodeDate(2027, 2, 1), nullptr},
        {plat::EncodeDate(2027, 1, 1), plat::EncodeDate(2027, 2, 2), "Período não pode ser maior que 1 mês."},
    };
    for (const Caso& c : casos) {
        const std::string erro = Message([&] { ValidarPeriodoDownloadXml(c.inicio, c.fim); });
        EXPECT_EQ(erro, c.erro ? c.erro : "no error")
            << plat::FormatDateTime("yyyy-mm-dd", c.inicio) << " " << plat::FormatDateTime("yyyy-mm-dd", c.fim);
    }
    // a year later the same clock rule moves with it
    relogio->Set(plat::EncodeDateTime(2028, 1, 5, 9, 30, 0, 0));
    EXPECT_EQ(Message([&] { ValidarPeriodoDownloadXml(plat::EncodeDate(2028, 1, 1), plat::EncodeDate(2028, 1, 31)); }),
              "no error");
}

TEST_F(DownloadXmlTest, AFolderThatDoesNotExistFailsWhenSavingAndLeavesNoFile) {
    const std::string file = out / "nao/existe.zip";
    auto s = Service(file);
    EXPECT_NE(Message([&] { s->Executar(); }), "no error");
    EXPECT_EQ(log.back(), "Salvando arquivo em " + file);  // every note was read first
    EXPECT_FALSE(plat::DirectoryExists(out / "nao"));
}

TEST_F(DownloadXmlTest, AFailureLeavesTheEarlierFileWhole) {
    const std::string file = out / "marco.zip";
    plat::WriteFileAtomic(file, "arquivo anterior");
    auto s = Service(file);
    s->QuantidadeMensagensMortas();  // the program's connection is open: the table stays gone
    demo.Exec("drop table nfce_notaeletronica_content");
    EXPECT_NE(Message([&] { s->Executar(); }), "no error");
    EXPECT_EQ(plat::ReadFileBytes(file), "arquivo anterior");
    EXPECT_EQ(plat::ListFiles(out.Path()), std::vector<std::string>{"marco.zip"});
}

// Stopped halfway (an error while the notes are read), the export has been writing into a
// temporary file beside the target, never the target, readable by its owner alone: the earlier
// file stays as it was and the temporary goes.
TEST_F(DownloadXmlTest, AFailureHalfwayLeavesTheEarlierFileAndNoTemporary) {
    const std::string file = out / "marco.zip";
    plat::WriteFileAtomic(file, "arquivo anterior");
    std::vector<std::string> durante;
    std::filesystem::perms modo{};
    controller->Components()->Log()->OnLog([&](const std::string& t) {
        log.push_back(t);
        if (t != "Baixando XML nota 20 de 40.") return;
        durante = plat::ListFiles(out.Path());
        if (durante.size() == 2) modo = std::filesystem::status(out / durante[1]).permissions();
        throw plat::Exception("interrompida");
    });
    auto s = Service(file);
    EXPECT_EQ(Message([&] { s->Executar(); }), "interrompida");
    ASSERT_EQ(durante.size(), 2u);
    EXPECT_EQ(durante[0], "marco.zip");
    EXPECT_TRUE(plat::StartsWith(durante[1], "marco.zip.parcial-")) << durante[1];
    EXPECT_EQ(modo, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(plat::ReadFileBytes(file), "arquivo anterior");
    EXPECT_EQ(plat::ListFiles(out.Path()), std::vector<std::string>{"marco.zip"});
    EXPECT_EQ(s->QuantidadeAutorizadas(), 0);  // an export whose notes were not all read counts none
}

// The last step failing (the name is taken by a folder, so the archive cannot be put in place)
// leaves that folder as it was and no temporary.
TEST_F(DownloadXmlTest, AFailureAtTheLastStepLeavesNoTemporary) {
    const std::string file = out / "marco.zip";
    ASSERT_TRUE(plat::ForceDirectories(file));
    plat::WriteFileAtomic(file + "/dentro.txt", "x");
    EXPECT_NE(Message([&] { Service(file)->Executar(); }), "no error");
    EXPECT_EQ(log.back(), "Salvando arquivo em " + file);
    EXPECT_TRUE(plat::ListFiles(out.Path()).empty());
    EXPECT_EQ(plat::ListFiles(file), std::vector<std::string>{"dentro.txt"});
}

}  // namespace

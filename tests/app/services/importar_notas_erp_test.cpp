// Step 2 end to end: the demonstration ERP file's "SaleCustody", the SQLite local store, the
// note files, and the optional upload to the loopback cloud service.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>

#include "app/services/comum/xml_autorizado.h"
#include "app/services/importar_notas_erp/importar_notas_erp.h"
#include "fakes/error_message.h"
#include "nfe/model/chave_acesso.h"
#include "passos_support.h"
#include "platform/base64.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

using testing_app::DemoProgram;
using testing_app::ProgramaPassos;

namespace {

// The first demo company; its state code and CNPJ build every key made by Chave, and its CNPJ
// appears in the comparison log line.
const demo::Company& Empresa() { return demo::Companies()[0]; }

// A service set up for the program's company, the given environment and the whole demo month, day
// 1 to day 31, with upload off so that only tests calling EnviarParaQor(true) reach the cloud
// service. The ERP database name has spaces around it, and the first test expects the log to show
// it without them.
std::shared_ptr<IZarpelServiceImportarNotasERP> Servico(const std::shared_ptr<IZarpelController>& controller,
                                                        TNFCeAmbiente ambiente = taProducao) {
    return controller->Service()
        ->ImportarNotasERP()
        ->IdEmpresa(ProgramaPassos::IdEmpresa())
        ->Ambiente(ambiente)
        ->BancoERP("  KOVA_DEMO ")
        ->DataInicio(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1))
        ->DataFim(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31))
        ->EnviarParaQor(false);
}

// Same service, built on the program's own controller.
std::shared_ptr<IZarpelServiceImportarNotasERP> Servico(ProgramaPassos& p, TNFCeAmbiente ambiente = taProducao) {
    return Servico(p.controller, ambiente);
}

// Each call opens a new SQLite connection to the demo ERP file in the demo folder.
std::shared_ptr<plat::db::Connection> Erp(const ProgramaPassos& p) {
    return plat::db::NewSqliteConnection(p.demo.folder / "KOVA_DEMO.sqlite");
}

// A sale of the ERP; a series given as nothing is stored NULL.
void LinhaErp(const ProgramaPassos& p, const std::string& chave, double numero, const std::string& xml,
              const std::optional<std::string>& serie = "1") {
    // The series parameter is bound before the SQL text is added. An empty string stays an empty
    // text, and only std::nullopt binds a typed NULL, so the blank-series test can tell the two
    // apart.
    auto q = Erp(p)->NewQuery();
    if (serie)
        q->ParamText("s", *serie);
    else
        q->ParamNull("s", plat::db::ParamType::Text);
    // All other columns are fixed: value 12.5, one protocol number, not cancelled, not unused,
    // issued on day 10 at 14:30 of the demo month.
    q->Add("insert into SaleCustody (SefazKey, SerieNote, NumberNote, IssuanceDate, ValueNote, SefazProtocol,")
        .Add("  Canceled, Unused, Xml)")
        .Add("values (:k, :s, :n, :d, 12.5, '135260000000777', 0, 0, :x)")
        .ParamText("k", chave)
        .ParamFloat("n", numero)
        .ParamDateTime("d", plat::EncodeDateTime(DemoProgram::kYear, DemoProgram::kMonth, 10, 14, 30, 0, 0))
        .ParamMemo("x", xml)
        .ExecSQL();
}

// The keys built here differ only by `numero`. The tests read the 8 characters at offset 35 of a
// key as the note's rp.
std::string Chave(int numero) {
    return GerarChaveAcesso(Empresa().cUF, plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 10), Empresa().cnpj,
                            65, 1, numero, 1, 23456789);
}

// The protocol always reads tpAmb 1. Only the key named and the cStat change, and the tests vary
// them to probe what counts as proof of authorisation.
std::string Protocolo(const std::string& chave, int cStat) {
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFCE_PL_009_V400</verAplic><chNFe>" + chave +
           "</chNFe><dhRecbto>2026-03-10T14:30:02-03:00</dhRecbto><nProt>135260000000777</nProt><digVal>x</digVal>"
           "<cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>m</xMotivo></infProt></protNFe>";
}

// An envelope of a note of `chave` with what follows its NFe (unsigned: step 2 reads, it does not
// verify).
std::string Envelope(const std::string& chave, const std::string& depois, const std::string& tpAmb = "1") {
    // `depois` goes between NFe and the closing nfeProc. The tests pass a protocol there, a
    // commented-out protocol, or another key's protocol.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" +
           chave + "\" versao=\"4.00\"><ide><tpAmb>" + tpAmb + "</tpAmb></ide></infNFe></NFe>" + depois + "</nfeProc>";
}

// Only rows whose Xml contains "<nfeProc" are read, highest NumberNote first, and the first row's
// Xml is taken. This is the copy the tests expect in the local content table, on disk and in the
// cloud.
std::string XmlErp(const ProgramaPassos& p, const std::string& chave) {
    auto q = Erp(p)->NewQuery();
    q->Add("select Xml from SaleCustody where SefazKey = :c and Xml like '%<nfeProc%' order by NumberNote desc")
        .ParamText("c", chave);
    return q->Open()->FieldByName("Xml").AsString();
}

// Matches by substring, so a prefix such as "  Gravada na base local" counts every line that
// continues it.
int Contagem(const ProgramaPassos& p, const std::string& texto) {
    int n = 0;
    for (const std::string& l : p.log)
        if (l.find(texto) != std::string::npos) ++n;
    return n;
}

}  // namespace

// The demo ERP gives five missing notes. Three are refused for lacking a protocol and two are
// imported, and a second run lists only the three refused ones.
TEST(ImportarNotasERP, ImportsWhatTheLocalBaseLacksWithFileAndContentAndARerunChangesNothing) {
    ProgramaPassos p;
    auto servico = Servico(p);
    // three notes only the ERP has (one also cancelled, one without its envelope) and the two
    // contingency sales the ERP keeps under the key issued offline
    EXPECT_EQ(servico->Carregar(), 5);
    EXPECT_TRUE(p.Logou("Comparando as NFC-e do CNPJ " + Empresa().cnpj + " no banco KOVA_DEMO com a base local..."))
        << p.Log();
    // The list is taken before Executar. The reference dynamic_cast throws std::bad_cast if the
    // service is not that concrete type.
    std::vector<TZarpelModeloNotaEletronica> listadas =
        dynamic_cast<TZarpelServiceImportarNotasERP&>(*servico).Notas();
    servico->Executar();
    EXPECT_EQ(Contagem(p, "  XML do ERP não tem protocolo de autorização. Nota ignorada."), 3) << p.Log();
    EXPECT_EQ(Contagem(p, "  Gravada na base local como "), 2) << p.Log();
    EXPECT_TRUE(p.Logou("Importação concluída.")) << p.Log();
    // Upload is off, so the cloud service must have received no request.
    EXPECT_TRUE(p.qor.Requisicoes().empty());

    // Refused notes have no local row and are skipped, so `importadas` counts only the notes
    // recorded.
    int importadas = 0;
    for (const auto& n : listadas) {
        const std::string& chave = n.ChaveEletronica();
        const auto linha = p.Linha(chave);
        if (!linha) continue;
        ++importadas;
        SCOPED_TRACE(chave);
        EXPECT_EQ(linha->situacao, n.Cancelada() ? "CANCELADA" : "AUTORIZADA");
        EXPECT_EQ(linha->status, n.Cancelada() ? 101 : 100);
        EXPECT_EQ(linha->rp, chave.substr(35, 8));
        EXPECT_EQ(linha->forma, "NORMAL");
        EXPECT_EQ(linha->ambiente, "PRODUCAO");
        const std::string xml = XmlErp(p, chave);
        // The stored content and the written file must both equal the ERP's XML byte for byte.
        EXPECT_EQ(p.Conteudo(chave), xml);
        EXPECT_EQ(plat::ReadFileBytes(linha->pathXml), xml);
        EXPECT_EQ(plat::ExtractFileName(linha->pathXml),
                  plat::Format("serie_1_rp_%s_numero_%.0f_chave_%s-nfe.xml", chave.substr(35, 8), n.NumeroNota(), chave));
        std::string saida;
        // The signature must still verify as taken from the ERP.
        EXPECT_TRUE(p.XmlsecVerifica(xml, &saida)) << saida;
    }
    EXPECT_EQ(importadas, 2);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 2u);

    // again: only the notes refused before are listed, and nothing is written
    const std::string retrato = p.Retrato();
    p.log.clear();
    // The three refused notes are still missing from the local base, so they are listed again; the
    // two imported ones are not.
    EXPECT_EQ(servico->Carregar(), 3);
    servico->Executar();
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 2u);

    // for homologation every production XML is another environment's
    p.log.clear();
    // Every listed note is refused as another environment's, so the snapshot taken after the
    // production run must not change.
    auto homologacao = Servico(p, taHomologacao);
    EXPECT_GT(homologacao->Carregar(), 5);
    homologacao->Executar();
    EXPECT_GT(Contagem(p, "  XML do ERP é de outro ambiente. Nota ignorada."), 0) << p.Log();
    EXPECT_EQ(Contagem(p, "  Gravada na base local"), 0) << p.Log();
    EXPECT_EQ(p.Retrato(), retrato);
}

TEST(ImportarNotasERP, RefusesWhatDoesNotProveItsAuthorisationOrCannotNameItsFile) {
    ProgramaPassos p;
    // c1 has its protocol inside a comment, c2 has cStat 704, c3 carries c4's protocol, c4 has a
    // path-like series, and c5 has cStat 150.
    const std::string c1 = Chave(9001), c2 = Chave(9002), c3 = Chave(9003), c4 = Chave(9004), c5 = Chave(9005);
    LinhaErp(p, c1, 9001, Envelope(c1, "<!--" + Protocolo(c1, 100) + "-->"));
    LinhaErp(p, c2, 9002, Envelope(c2, Protocolo(c2, 704)));
    LinhaErp(p, c3, 9003, Envelope(c3, Protocolo(c4, 100)));
    LinhaErp(p, c4, 9004, Envelope(c4, Protocolo(c4, 100)), "../../../../1");
    LinhaErp(p, c5, 9005, Envelope(c5, Protocolo(c5, 150)));  // authorised late: imported

    auto servico = Servico(p);
    servico->Carregar();
    servico->Executar();
    // The demo data's three refusals plus c1, c2 and c3. c4 passes the protocol check and fails
    // later, on its series.
    EXPECT_EQ(Contagem(p, "  XML do ERP não tem protocolo de autorização. Nota ignorada."), 3 + 3) << p.Log();
    EXPECT_TRUE(p.Logou("  Erro ao importar a nota 9004: Nota recusada: a série \"../../../../1\" não serve para nome "
                        "de arquivo (só dígitos)."))
        << p.Log();
    for (const std::string& c : {c1, c2, c3, c4}) EXPECT_FALSE(p.Linha(c)) << c;
    ASSERT_TRUE(p.Linha(c5));
    EXPECT_EQ(p.Linha(c5)->status, 100);
    // The demo data's two files plus c5's.
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 3u);
    // The upward path in c4's series must not have produced a file under this folder.
    EXPECT_TRUE(plat::ListFiles(p.demo.folder / "Plugin/Velquarine/NFCe").empty());

    // a company whose document is no CNPJ cannot tell its notes apart in the ERP
    p.demo.Exec("update velquarine_empresa set numDocumento = '123.456.789-09' where zq_id(id) = zq_id('" +
                ProgramaPassos::IdEmpresa() + "')");
    EXPECT_EQ(fakes::MessageOf([&] { servico->Carregar(); }),
              "A empresa selecionada não tem CNPJ válido (12345678909). Sem ele não dá para separar as notas dela no "
              "banco do ERP.");
}

// The environment is the note's own ide/tpAmb, found by namespace: a note written with a prefix
// is production like any other, and a homologation note is not taken for production because
// its protocol's tpAmb reads 1.
TEST(ImportarNotasERP, TheEnvironmentIsTheNotesOwnWhateverItsPrefix) {
    ProgramaPassos p;
    const std::string prefixada = Chave(9301), homologacao = Chave(9302);
    // the envelope as the ERP's query finds it ("<nfeProc"), everything inside it prefixed
    std::string comPrefixo = std::regex_replace(Envelope(prefixada, Protocolo(prefixada, 100)),
                                                std::regex("<(/?)(?!nfeProc)([A-Za-z])"), "<$1nfe:$2");
    // The prefix is bound to the same namespace URI as the default one, so the prefixed names
    // resolve to the same elements.
    comPrefixo = std::regex_replace(comPrefixo, std::regex(" xmlns=(\"[^\"]*\")"), " xmlns=$1 xmlns:nfe=$1");
    // Guards that the rewrite reached the note's own tpAmb; without it the test would not exercise
    // a prefix.
    ASSERT_NE(comPrefixo.find("<nfe:tpAmb>1</nfe:tpAmb>"), std::string::npos) << comPrefixo;
    LinhaErp(p, prefixada, 9301, comPrefixo);
    // The note's ide/tpAmb is 2 while its protocol still reads 1.
    LinhaErp(p, homologacao, 9302, Envelope(homologacao, Protocolo(homologacao, 100), "2"));

    auto servico = Servico(p);
    servico->Carregar();
    servico->Executar();
    const auto linha = p.Linha(prefixada);
    ASSERT_TRUE(linha) << p.Log();
    EXPECT_EQ(linha->ambiente, "PRODUCAO");
    // The prefixed text is stored unchanged, not rewritten.
    EXPECT_EQ(p.Conteudo(prefixada), comPrefixo);
    EXPECT_FALSE(p.Linha(homologacao)) << p.Log();
    // The refusal log names the note by number and key.
    EXPECT_TRUE(p.Logou("Nota 9302 (" + homologacao + ")")) << p.Log();
    EXPECT_EQ(Contagem(p, "  XML do ERP é de outro ambiente. Nota ignorada."), 1) << p.Log();
}

// A sale whose series is blank or NULL is ordinary data: imported, its file named with an empty
// series.
TEST(ImportarNotasERP, ABlankOrNullSeriesIsImportedWithAnEmptySeriesInTheFileName) {
    ProgramaPassos p;
    const std::string vazia = Chave(9201), nula = Chave(9202), branca = Chave(9203);
    // Three forms of a missing series: an empty text, NULL and spaces.
    LinhaErp(p, vazia, 9201, Envelope(vazia, Protocolo(vazia, 100)), "");
    LinhaErp(p, nula, 9202, Envelope(nula, Protocolo(nula, 100)), std::nullopt);
    LinhaErp(p, branca, 9203, Envelope(branca, Protocolo(branca, 100)), "   ");

    auto servico = Servico(p);
    servico->Carregar();
    servico->Executar();
    EXPECT_FALSE(p.Logou("Nota recusada")) << p.Log();
    for (const auto& [chave, numero] : {std::pair{vazia, 9201}, std::pair{nula, 9202}, std::pair{branca, 9203}}) {
        SCOPED_TRACE(chave);
        const auto linha = p.Linha(chave);
        ASSERT_TRUE(linha) << p.Log();
        EXPECT_EQ(linha->situacao, "AUTORIZADA");
        // Trim accepts the blank series whether it is stored as spaces or as empty.
        EXPECT_EQ(plat::Trim(linha->serie), "");
        EXPECT_EQ(plat::ExtractFileName(linha->pathXml),
                  plat::Format("serie__rp_%s_numero_%d_chave_%s-nfe.xml", chave.substr(35, 8), numero, chave));
        EXPECT_EQ(plat::ReadFileBytes(linha->pathXml), XmlErp(p, chave));
        EXPECT_EQ(p.Conteudo(chave), XmlErp(p, chave));
    }
}

TEST(ImportarNotasERP, ADatabaseFailureAfterTheRowLeavesNeitherRowNorFile) {
    ProgramaPassos p;
    // The insert into the content table fails. This is the step after the note's row is written.
    p.InjetarFalha("insert", "nfce_notaeletronica_content");
    auto servico = Servico(p);
    const std::string retrato = p.Retrato();
    // Executar runs without a prior Carregar. The two injected failures show that both importable
    // notes still reach the insert.
    servico->Executar();
    EXPECT_EQ(Contagem(p, ": falha injetada"), 2) << p.Log();
    // The row written before the failing insert is gone and no file remains, so that step is
    // undone as a whole.
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_TRUE(ProgramaPassos::ArquivosXml().empty());

    // still missing, so the next run imports them
    p.DesfazerFalha();
    p.log.clear();
    // Nothing was recorded, so all five are listed again and the same two are imported.
    EXPECT_EQ(servico->Carregar(), 5);
    servico->Executar();
    EXPECT_EQ(Contagem(p, "  Gravada na base local como "), 2) << p.Log();
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 2u);
}

TEST(ImportarNotasERP, UploadingToTheCloudAfterTheLocalImport) {
    fakes::DadosNuvem nuvem;
    nuvem.clientId = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    nuvem.clientSecret = "segredo-da-instalacao";
    ProgramaPassos p(40, {}, nuvem);
    // the installation's credentials come from the configuration
    p.demo.folder.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName +
                         R"(", "DatabaseAliasKova": "KOVA_DEMO", "VelquarineCloud": ")" + p.qor.BaseUrl() +
                         R"(", "VelquarineClientId": ")" + nuvem.clientId + R"(", "VelquarineClientSecret": ")" +
                         nuvem.clientSecret + "\"}");
    // Drops the shared resources instance, so later use starts from the configuration just
    // written.
    TZarpelResources::ReleaseInstance();

    const std::string importacao = "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/importacao";
    // As the two log lines and the single stored note show, the scripted 409 answers only one of
    // the two uploads. The other is integrated after a single login.
    p.qor.RoteirizarErro("POST", importacao, 409, "Nota já existe no QOR");
    auto servico = Servico(p)->EnviarParaQor(true);
    servico->Executar();
    EXPECT_TRUE(p.Logou("  QOR: nota já existia (HTTP 409).")) << p.Log();
    EXPECT_TRUE(p.Logou("  QOR: integrada (situação snAutorizada, protocolo ")) << p.Log();
    EXPECT_EQ(p.qor.Logins(), 1);
    EXPECT_EQ(p.qor.Notas().size(), 1u);

    // a cloud failure ends that note's upload, not its local import
    ProgramaPassos q(40, {}, {});
    q.qor.RoteirizarErro("POST", "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/importacao", 500,
                         "Erro interno do QOR");
    Servico(q)->EnviarParaQor(true)->Executar();
    // One upload fails with the service's message. Both notes are still recorded locally, and the
    // other upload reaches the cloud.
    EXPECT_EQ(Contagem(q, ": Erro interno do QOR"), 1) << q.Log();
    EXPECT_EQ(Contagem(q, "  Gravada na base local como "), 2) << q.Log();
    EXPECT_EQ(q.qor.Notas().size(), 1u);
}

TEST(ImportarNotasERP, ANoteSignedWithLineBreaksStillVerifiesAsStoredAndAsTheCloudGetsIt) {
    ProgramaPassos p;
    const std::string chave = Chave(9101);
    const std::string envelope = p.EnvelopeComQuebras(chave, 9101, Protocolo(chave, 100));
    // Guards that the signed content really has a line break, which is what this test is about.
    ASSERT_NE(envelope.find("Volte sempre!\n  Padaria"), std::string::npos);
    std::string saida;
    ASSERT_TRUE(p.XmlsecVerifica(envelope, &saida)) << saida;
    LinhaErp(p, chave, 9101, envelope);

    Servico(p)->EnviarParaQor(true)->Executar();
    ASSERT_TRUE(p.Linha(chave)) << p.Log();
    // as stored, as read back by the program, as its file, and as the cloud got it
    EXPECT_EQ(p.Conteudo(chave), envelope);
    // The content as the program's DAO reads it back, compared with the stored copy and the
    // cloud's copy below.
    const std::string lida = p.controller->DAO()->IdEmpresa(ProgramaPassos::IdEmpresa())->NotaEletronica()->XmlContent(chave);
    EXPECT_EQ(plat::ReadFileBytes(p.Linha(chave)->pathXml), envelope);
    const auto naNuvem = p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", chave);
    ASSERT_TRUE(naNuvem) << p.Log();
    EXPECT_EQ(naNuvem->xml, envelope);
    // Each of the three copies must verify and must pass XmlAutorizado for this key.
    for (const std::string& xml : {*p.Conteudo(chave), lida, naNuvem->xml}) {
        EXPECT_TRUE(p.XmlsecVerifica(xml, &saida)) << saida;
        EXPECT_TRUE(app::servicos::XmlAutorizado(xml, chave));
    }
}

// Two operators import the same notes at once, each program with its own connection to the
// same local file, both having found the same notes missing (two threads that meet at every
// note): each note is recorded once, by one of them; the other finds it inside its own
// transaction and counts it "já na base local". Neither fails.
TEST(ImportarNotasERP, TwoRunsAtOnceRecordEachNoteOnceAndTheOtherCountsItAsAlreadyLocal) {
    ProgramaPassos p;
    // The second controller is made anew, so it has its own connection to the same local file.
    const std::shared_ptr<IZarpelController> controllers[2] = {p.controller, TZarpelController::New()};
    std::vector<std::string> logs[2];
    std::shared_ptr<IZarpelServiceImportarNotasERP> servicos[2];
    testing_app::Encontro encontro;
    for (int lado : {0, 1}) {
        // The init-captured counter belongs to each lambda, so each side counts its own "Nota "
        // lines. Each such line marks the meeting point with that side's running note number.
        controllers[lado]->Components()->Log()->OnLog([&, lado, notas = 0](const std::string& t) mutable {
            logs[lado].push_back(t);
            if (plat::StartsWith(t, "Nota ")) encontro.Marco(lado, ++notas);
        });
        servicos[lado] = Servico(controllers[lado]);
        // Both sides load before either runs, so both see the same five notes missing.
        EXPECT_EQ(servicos[lado]->Carregar(), 5);
    }
    testing_app::LadoALado(encontro, [&] { servicos[0]->Executar(); }, [&] { servicos[1]->Executar(); });

    // Counts the company and key pairs recorded more than once; there must be none.
    EXPECT_EQ(p.demo.Scalar("select count(*) from (select 1 from nfce_notaeletronica group by idEmpresa, "
                            "chaveEletronica having count(*) > 1)")
                  .AsInteger(),
              0);
    int gravadas[2] = {}, jaLocais[2] = {}, ignoradas[2] = {}, erros[2] = {};
    for (int lado : {0, 1}) {
        SCOPED_TRACE(lado);
        ASSERT_FALSE(logs[lado].empty());
        // The summary line must parse into all four counts.
        ASSERT_EQ(std::sscanf(logs[lado].back().c_str(),
                              "%d nota(s) gravada(s) na base local, %d já na base local, %d ignorada(s), %d com erro.",
                              &gravadas[lado], &jaLocais[lado], &ignoradas[lado], &erros[lado]),
                  4)
            << logs[lado].back();
        // Each side sees both importable notes, either recorded or already local, and refuses the
        // three demo notes.
        EXPECT_EQ(gravadas[lado] + jaLocais[lado], 2);
        EXPECT_EQ(ignoradas[lado], 3);
        EXPECT_EQ(erros[lado], 0);
    }
    // Across the two sides each note is recorded exactly once and found already local exactly
    // once.
    EXPECT_EQ(gravadas[0] + gravadas[1], 2);
    EXPECT_EQ(jaLocais[0] + jaLocais[1], 2);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 2u);
}

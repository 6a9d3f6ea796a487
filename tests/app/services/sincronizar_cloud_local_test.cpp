// Step 4 end to end: keys pasted, the loopback cloud service, the SQLite local store and the
// note files, with the query quota's control file in a scratch folder and the clock, the
// pauses and the random wait on the manual replacements.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/services/comum/xml_autorizado.h"
#include "app/services/sincronizar_cloud_local/sincronizar_cloud_local.h"
#include "fakes/error_message.h"
#include "nfe/model/chave_acesso.h"
#include "passos_support.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/text.h"

using testing_app::DemoProgram;
using testing_app::PastaControle;
using testing_app::ProgramaPassos;
using testing_app::TempoManual;

namespace {

const plat::TDateTime kAgora = plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0);

// Builds the step for the first company in production, with the keys pasted one per line as the
// window would pass them. It takes a controller rather than the program so that the concurrent
// test can give each of its two runs a controller of its own.
std::shared_ptr<IZarpelServiceSincronizarCloudLocal> Servico(const std::shared_ptr<IZarpelController>& controller,
                                                             const std::vector<std::string>& chaves) {
    // Every key, including the last, ends with "\r\n". The splitter drops empty pieces: the first
    // test ends its text with "\n\r" and still gets three keys.
    std::string texto;
    for (const std::string& c : chaves) texto += c + "\r\n";
    return controller->Service()
        ->SincronizarCloudLocal()
        ->IdEmpresa(ProgramaPassos::IdEmpresa())
        ->Ambiente(taProducao)
        ->TextoChaves(texto);
}

std::shared_ptr<IZarpelServiceSincronizarCloudLocal> Servico(ProgramaPassos& p, const std::vector<std::string>& chaves) {
    return Servico(p.controller, chaves);
}

// A well-formed key of the first company, dated the tenth of the demonstration month, that varies
// only by `numero`. Nothing puts such a key in the local base or the cloud, so querying it gives
// "Nota fiscal não encontrada" unless a test scripts an answer for it.
std::string ChaveNova(int numero) {
    const demo::Company& e = demo::Companies()[0];
    return GerarChaveAcesso(e.cUF, plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 10), e.cnpj, 65, 1, numero,
                            1, 23456789);
}

// A local note taken out of the local base and put in the cloud, in that situation; its XML
// in the note's JSON ("xmlContent", as given) or only behind the print service.
struct NotaTrazida {
    // `xml` is the note's bytes as the local store held them, and `numero` is its note number. The
    // tests compare the written file against these bytes and build the expected file name from
    // this number.
    std::string chave, xml;
    double numero = 0;
};
// Moves a local note into the loopback cloud, so that the step finds it missing locally and
// present in the cloud. Its cloud JSON has a fixed issue time, value and protocol. The RP defaults
// to empty and the series to "1".
NotaTrazida LevarParaNuvem(ProgramaPassos& p, const std::string& chave, const std::string& situacao,
                           std::optional<std::string> xmlContent, const std::string& rp = "",
                           const std::string& serie = "1") {
    // The XML and the number must be read before the deletes below; afterwards the rows that hold
    // them are gone.
    NotaTrazida n{chave, p.demo.StoredXml(chave), p.demo.Scalar("select numeroNota from nfce_notaeletronica where "
                                                                "chaveEletronica = '" + chave + "'").AsFloat()};
    // Both the note row and its content row go, so that nothing local is left for the step to
    // match.
    p.demo.Exec("delete from nfce_notaeletronica where chaveEletronica = '" + chave + "'");
    p.demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + chave + "'");
    fakes::NotaNuvem nuvem;
    nuvem.idEmpresa = ProgramaPassos::IdEmpresa();
    nuvem.nota = {{"RP", rp},
                  {"numeroNota", n.numero},
                  {"serie", serie},
                  {"dataEmissao", "2026-03-10T14:30:00"},
                  {"valorTotal", 1234.5},
                  {"situacao", situacao},
                  {"protocolo", "135260000000999"},
                  {"chaveEletronica", chave}};
    // Without `xmlContent` the JSON has no such field at all, and the step has to fetch the XML
    // through the print service.
    if (xmlContent) nuvem.nota["xmlContent"] = *xmlContent;
    // The print service always serves the stored bytes, whatever `xmlContent` holds. This is why a
    // note whose JSON carries Base64 still has to end up byte-identical to `n.xml`.
    nuvem.xml = n.xml;
    p.qor.AdicionarNota(nuvem);
    return n;
}

// Counts per-key cloud queries. A path that carries a 44-digit key after the 17-character prefix
// is always over 60 characters, so each per-key GET is counted.
int ConsultasNaNuvem(const ProgramaPassos& p) {
    int n = 0;
    for (const auto& r : p.qor.Requisicoes())
        if (r.method == "GET" && r.DecodedPath().find("/nfce/v1/empresa/") == 0 && r.DecodedPath().size() > 60) ++n;
    return n;
}

}  // namespace

// Spaces, tabs, semicolons, commas and line breaks all separate keys. A repeated key is dropped
// and the first-seen order is kept, so the text below yields a, b, c.
TEST(SincronizarCloudLocal, KeysAreSplitCheckedAndDeduplicated) {
    const std::string a = ChaveNova(1), b = ChaveNova(2), c = ChaveNova(3);
    auto servico = NewServiceSincronizarCloudLocal();
    servico->TextoChaves("\t" + a + "\t;" + b + " ,\t" + c + "\r\n" + a + "\n\r");
    EXPECT_EQ(servico->Chaves(), (std::vector<std::string>{a, b, c}));

    struct Caso {
        std::string texto, erro;
    };
    // Twenty-one distinct keys, one over the batch limit of twenty.
    std::string vinteEUma;
    for (int i = 1; i <= 21; ++i) vinteEUma += ChaveNova(i) + ";";
    // A single bad piece fails the whole text, even when valid keys come before it. The pieces
    // tried are 43 digits, 45 digits, a non-digit, and separators with no key at all.
    const std::vector<Caso> casos = {
        {a + " " + a.substr(1), "Chave inválida: \"" + a.substr(1) + "\". A chave de acesso tem 44 dígitos."},
        {a + "1", "Chave inválida: \"" + a + "1\". A chave de acesso tem 44 dígitos."},
        {a.substr(0, 43) + "x", "Chave inválida: \"" + a.substr(0, 43) + "x\". A chave de acesso tem 44 dígitos."},
        {" ;,\r\n\t", "Informe ao menos uma chave de acesso."},
        {vinteEUma, "São 21 chaves; o lote aceita no máximo 20."},
    };
    for (const Caso& caso : casos) {
        servico->TextoChaves(caso.texto);
        EXPECT_EQ(fakes::MessageOf([&] { servico->Chaves(); }), caso.erro) << caso.texto;
        // refused again, never a part of the text taken for the whole
        EXPECT_EQ(fakes::MessageOf([&] { servico->Chaves(); }), caso.erro) << caso.texto;
        // Executar refuses the batch with the same message as Chaves.
        EXPECT_EQ(fakes::MessageOf([&] { servico->Executar(); }), caso.erro) << caso.texto;
    }
}

TEST(SincronizarCloudLocal, BringsWhatTheCloudHoldsAuthorisedOrCancelledAndARerunChangesNothing) {
    // The clock, pauses, random source and control folder are replaced before the program is
    // built, so its service sees them. Reverse destruction then restores them after the program
    // has gone.
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    const std::vector<std::string> normais = p.ChavesOnde("situacao = 'AUTORIZADA' and formaEmissao = 'NORMAL'");
    const std::vector<std::string> offline = p.ChavesOnde("situacao = 'AUTORIZADA' and formaEmissao = 'OFFLINE'");
    // Indexes 0 to 5 of the normal notes are used below.
    ASSERT_GE(normais.size(), 6u);
    ASSERT_FALSE(offline.empty());

    // This note stays local; its key is answered "Já existe" without a cloud query.
    const std::string local = normais[0];
    // No RP comes from the cloud here, and the stored row's rp becomes the eight characters of the
    // key from position 35 (see the table below).
    const NotaTrazida semRp = LevarParaNuvem(p, normais[1], "snAutorizada", p.demo.StoredXml(normais[1]));
    // A cancelled note with RP 77 is recorded as CANCELADA with status 101. Its XML comes only
    // from the print service.
    const NotaTrazida cancelada = LevarParaNuvem(p, normais[2], "snCancelada", std::nullopt, "77");
    const NotaTrazida denegada = LevarParaNuvem(p, normais[3], "snDenegada", std::nullopt);
    // This key is in neither store, so the cloud's "not found" counts as an error.
    const std::string desconhecida = ChaveNova(9999);
    // An offline note whose `xmlContent` is Base64 wrapped at 76 characters. The row and the file
    // must still hold the decoded bytes.
    const NotaTrazida base64 =
        LevarParaNuvem(p, offline[0], "snAutorizada", plat::Base64EncodeLines(p.demo.StoredXml(offline[0]), 76), "12");
    // A series carrying path separators is refused, because the series goes into the file name.
    const NotaTrazida serieRuim = LevarParaNuvem(p, normais[4], "snAutorizada", std::nullopt, "5", "1/../../x");
    std::string rejeitada = p.demo.StoredXml(normais[5]);
    // The first cStat 100 becomes 539; the step then reports the XML as lacking an authorisation
    // protocol and records nothing.
    rejeitada.replace(rejeitada.find("<cStat>100</cStat>"), 18, "<cStat>539</cStat>");
    LevarParaNuvem(p, normais[5], "snAutorizada", rejeitada);
    // Eight keys, of which seven are not local. That makes seven cloud queries and seven control
    // lines.
    const std::vector<std::string> chaves = {local,         semRp.chave,      cancelada.chave, denegada.chave,
                                             desconhecida,  base64.chave,     serieRuim.chave, normais[5]};

    auto servico = Servico(p, chaves);
    // With a fresh control file the full quota of twenty is free and there is no last query (0).
    EXPECT_EQ(servico->ConsultasDisponiveis(), 20);
    EXPECT_EQ(servico->UltimaConsulta(), 0);
    servico->Executar();
    EXPECT_EQ(servico->Sincronizadas(), 3) << p.Log();
    EXPECT_EQ(p.log[0], "=== QOR Cloud -> QOR Local | 8 chave(s) | ambiente PRODUCAO ===");
    EXPECT_EQ(p.log[1], "Consultas na última hora: 0 de 20.");
    EXPECT_EQ(p.log[2], "[1/8] " + local);
    EXPECT_EQ(p.log[3], "  Já existe na base local. Nada a fazer.");
    EXPECT_TRUE(p.Logou("  Nota está como snDenegada no QOR; só autorizada ou cancelada é trazida.")) << p.Log();
    EXPECT_TRUE(p.Logou("  Erro ao consultar no QOR: Nota fiscal não encontrada: " + desconhecida)) << p.Log();
    EXPECT_TRUE(p.Logou("  Nota recusada: a série \"1/../../x\" não serve para nome de arquivo (só dígitos).")) << p.Log();
    EXPECT_TRUE(p.Logou("  XML sem protocolo de autorização. Nota não gravada.")) << p.Log();
    EXPECT_TRUE(p.Logou(plat::Format("  Gravada: nota %.0f série 1, R$ 1.234,50, emitida em 10/03/2026 14:30:00.",
                                     semRp.numero)))
        << p.Log();
    EXPECT_EQ(p.log[p.log.size() - 2], "Concluído: 3 nota(s) gravada(s) na base local.");
    // Traced: recorded are semRp, cancelada and base64; local is the first key; not brought are
    // denegada, serieRuim and the altered status; the error is the unknown key.
    EXPECT_EQ(p.log.back(), "8 chave(s): 3 gravada(s), 1 já na base local, 3 não trazida(s), 1 com erro.");
    // a pause between two keys, none after the last; each of 10 + the random 0..10 seconds
    EXPECT_EQ(tempo.acaso->pedidos, std::vector<int32_t>(7, 11));
    // With no script, each Next(11) returns 10, so each pause is 10 + 10 = 20 s. It is slept one
    // second per call: 7 pauses × 20 calls.
    EXPECT_EQ(tempo.sleeper->Calls(), 7 * 20);
    EXPECT_EQ(p.Log().find("  Aguardando 20 s antes da próxima consulta...") != std::string::npos, true);
    // every cloud query counted, the local key's none
    EXPECT_EQ(controle.Linhas().size(), 7u);
    EXPECT_EQ(ConsultasNaNuvem(p), 7);

    struct Esperado {
        const NotaTrazida* nota;
        std::string situacao, rp, forma;
        int32_t status;
    };
    // The expected RP, situation, form and status for each recorded note. The status follows the
    // situation: 100 when authorised, 101 when cancelled.
    for (const Esperado& e : {Esperado{&semRp, "AUTORIZADA", semRp.chave.substr(35, 8), "NORMAL", 100},
                              Esperado{&cancelada, "CANCELADA", "77", "NORMAL", 101},
                              Esperado{&base64, "AUTORIZADA", "12", "OFFLINE", 100}}) {
        const auto linha = p.Linha(e.nota->chave);
        ASSERT_TRUE(linha) << e.nota->chave;
        EXPECT_EQ(linha->situacao, e.situacao);
        EXPECT_EQ(linha->status, e.status);
        EXPECT_EQ(linha->rp, e.rp);
        EXPECT_EQ(linha->forma, e.forma);
        EXPECT_DOUBLE_EQ(linha->valor, 1234.5);
        // the file and the content are the cloud's XML bytes, which still verify
        EXPECT_EQ(plat::ReadFileBytes(linha->pathXml), e.nota->xml);
        // The file name is built from series, RP, number and key, so a wrong RP or series shows up
        // here as well as in the row.
        EXPECT_EQ(plat::ExtractFileName(linha->pathXml),
                  plat::Format("serie_1_rp_%s_numero_%.0f_chave_%s-nfe.xml", e.rp, e.nota->numero, e.nota->chave));
        EXPECT_EQ(p.demo.StoredXml(e.nota->chave), e.nota->xml);
        std::string saida;
        // The signature verifies against the demonstration authority, which shows the bytes were
        // kept as signed.
        EXPECT_TRUE(p.XmlsecVerifica(plat::ReadFileBytes(linha->pathXml), &saida)) << saida;
    }
    // None of the refused or failed keys leaves a row.
    for (const std::string& chave : {denegada.chave, desconhecida, serieRuim.chave, normais[5]})
        EXPECT_FALSE(p.Linha(chave)) << chave;
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 3u);

    // the next batch (a new service, as the window takes one per batch)
    const std::string retrato = p.Retrato();
    // The log and the request record are cleared so that the rerun's lines and queries are counted
    // on their own.
    p.log.clear();
    p.qor.LimparRequisicoes();
    auto outro = Servico(p, chaves);
    // The clock has not moved, so all seven queries of the first batch are still inside the hour.
    EXPECT_EQ(outro->ConsultasNaUltimaHora(), 7);
    outro->Executar();
    EXPECT_EQ(outro->Sincronizadas(), 0);
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 3u);
    // The three recorded notes are now local and are not queried again. The four that failed
    // (denegada, unknown, bad series, altered status) are queried again: 4.
    EXPECT_EQ(ConsultasNaNuvem(p), 4);
    // 7 + 4 = 11 control lines.
    EXPECT_EQ(controle.Linhas().size(), 11u);
}

TEST(SincronizarCloudLocal, TheQuotaHoldsAcrossTwoProgramRuns) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    std::vector<std::string> vinte;
    // Keys that no store holds. Each query still costs its place in the quota.
    for (int i = 1; i <= 20; ++i) vinte.push_back(ChaveNova(9000 + i));
    Servico(p, vinte)->Executar();
    EXPECT_EQ(ConsultasNaNuvem(p), 20);
    EXPECT_EQ(controle.Linhas().size(), 20u);
    // The clock stands still, so every line carries the start instant.
    EXPECT_EQ(controle.Linhas().front(), "2026-04-02 09:00:00");

    // the program started again: a new controller, the same control file
    p.qor.LimparRequisicoes();
    // A second controller with its own log stands for the program started again. Only the control
    // file carries the count over.
    std::vector<std::string> log;
    auto segundo = TZarpelController::New();
    segundo->Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });
    const std::string vigesimaPrimeira = ChaveNova(9021);
    auto servico = segundo->Service()
                       ->SincronizarCloudLocal()
                       ->IdEmpresa(ProgramaPassos::IdEmpresa())
                       ->Ambiente(taProducao)
                       ->TextoChaves(vigesimaPrimeira);
    EXPECT_EQ(servico->ConsultasDisponiveis(), 0);
    // The next place opens an hour after the oldest of the twenty.
    EXPECT_EQ(plat::FormatDateTime("hh:nn", servico->ProximaVaga()), "10:00");
    servico->Executar();
    // The key is never queried. The summary gains "1 não consultada(s)", which is absent when
    // every key was queried.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "=== QOR Cloud -> QOR Local | 1 chave(s) | ambiente PRODUCAO ===",
                       "Consultas na última hora: 20 de 20.",
                       "[1/1] " + vigesimaPrimeira,
                       "  Limite de 20 consultas por hora atingido. A próxima vaga abre às 10:00.",
                       "Concluído: 0 nota(s) gravada(s) na base local.",
                       "1 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 0 com erro, 1 não "
                       "consultada(s).",
                   }));
    EXPECT_EQ(ConsultasNaNuvem(p), 0);

    // an hour after the first query its place opens
    tempo.clock->Set(plat::EncodeDateTime(2026, 4, 2, 10, 0, 0, 0));
    EXPECT_EQ(servico->ConsultasDisponiveis(), 1);
    servico->Executar();
    EXPECT_EQ(ConsultasNaNuvem(p), 1);
    // After the new query the file holds twenty lines, the last of them being the new query's
    // time.
    EXPECT_EQ(controle.Linhas().size(), 20u);
    EXPECT_EQ(controle.Linhas().back(), "2026-04-02 10:00:00");
}

TEST(SincronizarCloudLocal, TheControlFileAsItIsRead) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    // No program is needed: the counts are read from the control file alone.
    auto servico = NewServiceSincronizarCloudLocal();
    const auto antes = [](int64_t ms) { return plat::IncMilliSecond(kAgora, -ms); };
    // 59:59 old still counts, 60:00 old no longer does
    controle.Gravar({antes(60 * 60000), antes(59 * 60000 + 59000)});
    EXPECT_EQ(servico->ConsultasNaUltimaHora(), 1);
    EXPECT_EQ(servico->UltimaConsulta(), antes(59 * 60000 + 59000));
    // another date format reads as no query
    controle.Gravar({antes(1000), antes(2000)}, "dd/mm/yyyy hh:nn:ss");
    // Lines in another date format are skipped as if absent; they raise no error.
    EXPECT_EQ(servico->ConsultasNaUltimaHora(), 0);
    EXPECT_EQ(servico->UltimaConsulta(), 0);
    // With no query in the hour, the next place is now.
    EXPECT_EQ(servico->ProximaVaga(), kAgora);
    // twenty young ones fill the hour; the place opens an hour after the oldest
    std::vector<plat::TDateTime> vinte;
    // Written oldest first, at 20, 19, … 1 minutes before now.
    for (int i = 20; i >= 1; --i) vinte.push_back(antes(i * 60000));
    controle.Gravar(vinte);
    EXPECT_EQ(servico->ConsultasDisponiveis(), 0);
    // Oldest is 20 minutes ago, plus one hour, so 40 minutes from now.
    EXPECT_EQ(servico->ProximaVaga(), plat::IncMilliSecond(antes(20 * 60000), 3600000));
}

TEST(SincronizarCloudLocal, AControlFileThatCannotBeWrittenIsAWarningAndTheBatchGoesOn) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    // A plain file where the control folder should be, so creating folders beneath it fails on
    // each write.
    const std::string arquivo = controle.pasta + "um_arquivo";
    plat::WriteFileAtomic(arquivo, "x");
    TZarpelControleConsultasCloud::DefinirPasta(arquivo + "/pasta");
    auto servico = Servico(p, {ChaveNova(9001), ChaveNova(9002)});
    servico->Executar();
    // The two keys are unknown to the cloud, so nothing is recorded; only the warnings differ from
    // an ordinary batch.
    EXPECT_EQ(p.log[p.log.size() - 2], "Concluído: 0 nota(s) gravada(s) na base local.");
    int avisos = 0;
    for (const std::string& l : p.log)
        if (plat::StartsWith(l, "  Aviso: não foi possível gravar o controle de consultas (")) ++avisos;
    // One warning per query made; the failed write stops neither query.
    EXPECT_EQ(avisos, 2) << p.Log();
    EXPECT_EQ(ConsultasNaNuvem(p), 2);
}

TEST(SincronizarCloudLocal, ADatabaseFailureAfterTheRowLeavesNeitherRowNorFileAndEndsTheBatch) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    const std::vector<std::string> normais = p.ChavesOnde("situacao = 'AUTORIZADA'");
    const NotaTrazida nota = LevarParaNuvem(p, normais[0], "snAutorizada", std::nullopt);
    LevarParaNuvem(p, normais[1], "snAutorizada", std::nullopt);
    // The trigger aborts the content insert, which comes after the note row, so the step must undo
    // the row as well.
    p.InjetarFalha("insert", "nfce_notaeletronica_content");
    const std::string retrato = p.Retrato();
    auto servico = Servico(p, {normais[0], normais[1]});
    // Executar raises the database's message and ends the batch. The second key is never queried
    // (one cloud query below).
    EXPECT_NE(fakes::MessageOf([&] { servico->Executar(); }).find("falha injetada"), std::string::npos);
    // The snapshot is unchanged, so the note row written before the failure is gone too.
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_TRUE(ProgramaPassos::ArquivosXml().empty());
    EXPECT_EQ(controle.Linhas().size(), 1u);  // the query stays counted
    EXPECT_EQ(ConsultasNaNuvem(p), 1);

    // once the database takes it, the note comes whole
    p.DesfazerFalha();
    // A new service for the first key alone, once the trigger is dropped.
    auto outro = Servico(p, {normais[0]});
    outro->Executar();
    EXPECT_EQ(outro->Sincronizadas(), 1);
    ASSERT_TRUE(p.Linha(normais[0]));
    EXPECT_EQ(plat::ReadFileBytes(p.Linha(normais[0])->pathXml), nota.xml);
}

TEST(SincronizarCloudLocal, ACancelDuringAPauseStopsWithinTheSecond) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    // Next(11) returns 0, so each pause is 10 + 0 = 10 s.
    tempo.acaso->roteiro = {0};  // ten seconds
    auto servico = Servico(p, {ChaveNova(9001), ChaveNova(9002), ChaveNova(9003)});
    int pulsos = 0;
    // One pulse per second of pause. Cancelling at the third stops the first pause after 3000 ms,
    // before the second key.
    servico->OnPulso([&] {
        if (++pulsos == 3) servico->Cancelar();
    });
    servico->Executar();
    EXPECT_EQ(pulsos, 3);
    EXPECT_EQ(tempo.sleeper->TotalMs(), 3000);
    EXPECT_TRUE(p.Logou("  Aguardando 10 s antes da próxima consulta..."));
    const std::vector<std::string> fim(p.log.end() - 3, p.log.end());
    EXPECT_EQ(fim, (std::vector<std::string>{
                       "Cancelado pelo usuário.", "Concluído: 0 nota(s) gravada(s) na base local.",
                       "3 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 1 com erro, 2 não "
                       "consultada(s)."}));
    EXPECT_EQ(ConsultasNaNuvem(p), 1);

    // a batch started afterwards runs again
    pulsos = -100;
    servico->Executar();
    EXPECT_EQ(ConsultasNaNuvem(p), 4);
}

TEST(SincronizarCloudLocal, AnswersThatBringNoNoteCostTheirQueryAndTheBatchGoesOn) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    const std::string base = "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/";
    const std::string malformada = ChaveNova(9001), vazia = ChaveNova(9002), outra = ChaveNova(9003);
    // Scripted answers: JSON that does not parse, an empty object, and a note whose key is not the
    // one asked for.
    p.qor.Roteirizar({"GET", base + malformada, {200, "[1, 2"}});
    p.qor.Roteirizar({"GET", base + vazia, {200, "{}"}});
    p.qor.Roteirizar({"GET", base + outra, {200, R"({"chaveEletronica": ")" + ChaveNova(9004) + R"(", "situacao": "snAutorizada"})"}});
    auto servico = Servico(p, {malformada, vazia, outra});
    servico->Executar();
    EXPECT_TRUE(p.Logou("  O QOR respondeu em formato inesperado (verifique autenticação e disponibilidade).")) << p.Log();
    int semNota = 0;
    for (const std::string& l : p.log)
        if (l == "  O QOR não devolveu a nota para esta chave.") ++semNota;
    // The empty object and the note for another key both count as no note returned.
    EXPECT_EQ(semNota, 2) << p.Log();
    EXPECT_EQ(servico->Sincronizadas(), 0);
    // Each of the three answers still cost a control line.
    EXPECT_EQ(controle.Linhas().size(), 3u);
}

// A cloud that cannot be reached at all would fail every key alike: the batch stops at the first
// key with one line naming the address, without the pauses, and ends with its counts.
TEST(SincronizarCloudLocal, ACloudThatCannotBeReachedStopsTheBatchAtTheFirstKey) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    // The cloud address is replaced after the program is configured, with a port on which nothing
    // listens.
    const std::string fechado = plat::Format("http://127.0.0.1:%d", testing_app::PortaFechada());
    TZarpelResources::GetInstance().VelquarineCloud(fechado);
    const std::string retrato = p.Retrato();
    auto servico = Servico(p, {ChaveNova(9001), ChaveNova(9002), ChaveNova(9003)});
    servico->Executar();
    int erros = 0;
    for (const std::string& l : p.log) erros += plat::StartsWith(l, "  Erro ao consultar no QOR: ");
    EXPECT_EQ(erros, 0) << p.Log();  // the stop's line alone says it
    // No pause is taken, because the batch stops before the second key.
    EXPECT_EQ(tempo.sleeper->Calls(), 0);
    EXPECT_FALSE(p.Logou("[2/3]")) << p.Log();
    ASSERT_GE(p.log.size(), 3u);
    // The stop's line comes just before the two summary lines.
    const std::string parada = p.log[p.log.size() - 3];
    EXPECT_TRUE(plat::StartsWith(parada, "  Interrompido: não foi possível conectar a " + fechado + " (")) << parada;
    EXPECT_TRUE(plat::EndsWith(parada, "). As 2 chave(s) seguintes não foram consultadas.")) << parada;
    EXPECT_EQ(p.log[p.log.size() - 2], "Concluído: 0 nota(s) gravada(s) na base local.");
    EXPECT_EQ(p.log.back(), "3 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 1 com erro, 2 não "
                            "consultada(s).");
    EXPECT_EQ(controle.Linhas().size(), 1u);  // the query made still counts
    EXPECT_EQ(p.Retrato(), retrato);
}

// A cloud note without a series is ordinary data: written, its file named with an empty series.
TEST(SincronizarCloudLocal, ANoteWithoutASeriesIsWrittenWithAnEmptySeriesInTheFileName) {
    const TempoManual tempo(kAgora);
    const PastaControle controle;
    ProgramaPassos p;
    const std::vector<std::string> normais = p.ChavesOnde("situacao = 'AUTORIZADA' and formaEmissao = 'NORMAL'");
    // RP 5 with an empty series.
    const NotaTrazida nota = LevarParaNuvem(p, normais[0], "snAutorizada", std::nullopt, "5", "");
    auto servico = Servico(p, {nota.chave});
    servico->Executar();
    EXPECT_EQ(servico->Sincronizadas(), 1) << p.Log();
    const auto linha = p.Linha(nota.chave);
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->serie, "");
    EXPECT_EQ(plat::ExtractFileName(linha->pathXml),
              plat::Format("serie__rp_5_numero_%.0f_chave_%s-nfe.xml", nota.numero, nota.chave));
    EXPECT_EQ(plat::ReadFileBytes(linha->pathXml), nota.xml);
}

// Two operators bring the same keys from the cloud at once, each program with its own
// connection to the same local file (two threads that meet at every key, both finding it
// missing before either records it): each note is recorded once, by one of them; the other
// finds it inside its own transaction and counts it "já na base local". Neither fails.
TEST(SincronizarCloudLocal, TwoRunsAtOnceRecordEachNoteOnceAndTheOtherCountsItAsAlreadyLocal) {
    // the pauses between keys pass at once, on both threads
    struct SemEspera : plat::ISleeper {
        void Sleep(int64_t) override {}
    };
    // Only the sleeper is replaced, so both threads share one that returns at once.
    plat::SetSleeper(std::make_shared<SemEspera>());
    struct Volta {
        // Restores the sleeper when the test ends, including on an early return from a failed
        // ASSERT. Declared first, it is destroyed after the program.
        ~Volta() { plat::SetSleeper(nullptr); }
    } volta;
    const PastaControle controle;
    ProgramaPassos p;
    const std::vector<std::string> normais = p.ChavesOnde("situacao = 'AUTORIZADA' and formaEmissao = 'NORMAL'");
    ASSERT_GE(normais.size(), 3u);
    const std::vector<std::string> chaves(normais.begin(), normais.begin() + 3);
    for (const std::string& chave : chaves) LevarParaNuvem(p, chave, "snAutorizada", std::nullopt);

    // The program's own controller and a second one, standing for a second program on the same
    // local file.
    const std::shared_ptr<IZarpelController> controllers[2] = {p.controller, TZarpelController::New()};
    std::vector<std::string> logs[2];
    testing_app::Encontro encontro;
    for (int lado : {0, 1})
        controllers[lado]->Components()->Log()->OnLog([&, lado](const std::string& t) {
            logs[lado].push_back(t);
            // Lines such as "[2/3] key" announce key i before it is worked. Marco holds each
            // thread there until the other has announced the same i, so both check the key before
            // either records it.
            if (plat::StartsWith(t, "[")) encontro.Marco(lado, std::atoi(t.c_str() + 1));
        });
    // Runs both batches and rethrows the first error after both threads have joined.
    testing_app::LadoALado(
        encontro, [&] { Servico(controllers[0], chaves)->Executar(); },
        [&] { Servico(controllers[1], chaves)->Executar(); });

    // Each key has exactly one row, whichever side recorded it.
    for (const std::string& chave : chaves)
        EXPECT_EQ(p.demo.Scalar("select count(*) from nfce_notaeletronica where chaveEletronica = '" + chave + "'")
                      .AsInteger(),
                  1)
            << chave;
    int gravadas[2] = {}, jaLocais[2] = {}, naoTrazidas[2] = {}, erros[2] = {};
    for (int lado : {0, 1}) {
        SCOPED_TRACE(lado);
        ASSERT_FALSE(logs[lado].empty());
        int total = 0;
        // The summary's five counts are parsed; a sixth "não consultada(s)" part would not match
        // this format.
        ASSERT_EQ(std::sscanf(logs[lado].back().c_str(),
                              "%d chave(s): %d gravada(s), %d já na base local, %d não trazida(s), %d com erro.", &total,
                              &gravadas[lado], &jaLocais[lado], &naoTrazidas[lado], &erros[lado]),
                  5)
            << logs[lado].back();
        // On each side, every key was either recorded by it or found local by it.
        EXPECT_EQ(gravadas[lado] + jaLocais[lado], 3);
        EXPECT_EQ(naoTrazidas[lado] + erros[lado], 0);
    }
    // Across both sides each note is recorded once and found once.
    EXPECT_EQ(gravadas[0] + gravadas[1], 3);
    EXPECT_EQ(jaLocais[0] + jaLocais[1], 3);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 3u);
}

// The synchronisation steps as their services run them, without a window, over the
// demonstration month: the local store and the point-of-sale file, the loopback tax authority
// (mutual TLS, the companies' demonstration certificates in place) and the loopback cloud
// holding the demonstration's cloud notes, with the clock and the pauses on the manual clock
// and the operator's answers from a script. Each step is checked by its questions, its log
// lines and the rows it changed. Steps 4 and 6 open a window and are the window tests'.
#include <gtest/gtest.h>

#include "app/services/dialogos_roteirizados.h"
#include "app/services/passos/enviar_local_para_cloud.h"
#include "app/services/passos/importar_kova_para_local.h"
#include "app/services/passos/reconstruir_no_kova.h"
#include "app/services/passos/resolver_contingencias.h"
#include "app/services/passos_support.h"
#include "cloudclient/client.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"
#include "platform/format.h"

namespace {

using testing_app::DemoProgram;
using testing_app::PastaControle;
using testing_app::ProgramaPassos;
using testing_app::ScriptedDialogs;
using testing_app::TempoManual;
using Linhas = std::vector<std::string>;

class Passos : public ::testing::Test {
protected:
    Passos() { p.CarregarNuvemDaDemonstracao(); }

    // The step as the window hands it over: the first company, March 2026, production.
    TZarpelPasso Passo() const {
        TZarpelPasso passo;
        passo.Service = p.controller->Service();
        passo.Log = p.controller->Components()->Log();
        passo.Dialogs = dialogs;
        passo.IdEmpresa = ProgramaPassos::IdEmpresa();
        passo.Ambiente = taProducao;
        passo.DataInicio = plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1);
        passo.DataFim = plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31);
        return passo;
    }
    // Runs a step with these answers (the calls of the one before forgotten); its log lines.
    Linhas Rodar(const std::function<void(const TZarpelPasso&)>& passo, std::deque<bool> respostas = {}) {
        dialogs->calls.clear();
        dialogs->answers = std::move(respostas);
        const std::size_t antes = p.log.size();
        passo(Passo());
        EXPECT_TRUE(dialogs->answers.empty()) << "unasked answers";
        return Linhas(p.log.begin() + static_cast<std::ptrdiff_t>(antes), p.log.end());
    }
    static std::string Texto(const Linhas& linhas) {
        std::string t;
        for (const std::string& l : linhas) t += l + "\n";
        return t;
    }
    static bool Tem(const Linhas& linhas, const std::string& texto) {
        for (const std::string& l : linhas)
            if (l.find(texto) != std::string::npos) return true;
        return false;
    }
    static int Contar(const Linhas& linhas, const std::function<bool(const std::string&)>& condicao) {
        int n = 0;
        for (const std::string& l : linhas) n += condicao(l);
        return n;
    }
    int64_t Local(const std::string& sql) const { return p.demo.Scalar(sql).AsInt64(); }
    int64_t Kova(const std::string& sql) const {
        auto q = plat::db::NewSqliteConnection(p.demo.folder / "KOVA_DEMO.sqlite")->NewQuery();
        q->Add(sql);
        return q->Open()->FieldByIndex(0).AsInt64();
    }
    static std::string Empresa() { return "zq_id(idEmpresa) = zq_id('" + ProgramaPassos::IdEmpresa() + "')"; }
    static std::string Pendentes() {
        return "select count(*) from nfce_notaeletronica where " + Empresa() +
               " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')";
    }
    // The authority holds the note of this key authorised (the answer of its online attempt lost).
    void SefazConhece(const std::string& chave) {
        fakes::NotaSefaz conhecida;
        conhecida.chave = chave;
        conhecida.nProt = "135260000099999";
        conhecida.dhRecbto = "2026-03-06T10:00:02-03:00";
        conhecida.digVal = "irrelevante=";
        p.sefaz.Conhecer(conhecida);
    }
    // Points the services table at a port on which nothing answers (or back at the authority).
    void SefazFora(bool fora) const {
        const std::string arquivo = p.demo.folder / "IbiraNFeServicos.ini";
        if (!fora) {
            plat::WriteFileAtomic(arquivo, tabela);
            return;
        }
        const std::string porta = plat::Format(":%d/", p.sefaz.Port());
        ASSERT_TRUE(plat::ContainsText(tabela, porta));
        plat::WriteFileAtomic(arquivo, plat::ReplaceAll(tabela, porta, plat::Format(":%d/", fechada)));
    }

    const TempoManual tempo{plat::EncodeDateTime(2026, 4, 15, 10, 0, 0, 0)};
    ProgramaPassos p;
    const PastaControle controle;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    const std::string tabela = plat::ReadFileBytes(p.demo.folder / "IbiraNFeServicos.ini");
    const int fechada = testing_app::PortaFechada();
};

// A cloud note of the first company in the month, authorised.
fakes::NotaNuvem NaNuvem(const std::string& chave) {
    fakes::NotaNuvem n;
    n.idEmpresa = ProgramaPassos::IdEmpresa();
    n.nota = {{"chaveEletronica", chave}, {"situacao", "snAutorizada"}, {"dataEmissao", "2026-03-10T10:00:00"}};
    return n;
}

// What a newcomer sees running the steps in their order on the demonstration month, every
// question answered yes: each step's question, its lines and its rows.
TEST_F(Passos, TheStepsInTheirOrderOnTheDemonstrationMonth) {
    const std::string notas = "select count(*) from nfce_notaeletronica where " + Empresa();

    // 1: the four pending contingency notes transmitted and authorised, each under the key its
    // XML was issued with; none of their sales needed a new key
    ASSERT_EQ(Local(Pendentes()), 4);
    const int64_t mortasLocais = Local("select count(*) from nfce_mensagem_morta where " + Empresa());
    Linhas passo = Rodar(app::passos::ResolverContingencias, {true});
    EXPECT_EQ(dialogs->Texts("Confirm"),
              Linhas{"4 nota(s) de contingência pendente(s) no período.\r\nTransmitir agora para a SEFAZ, mesmo as que "
                     "já passaram do prazo?"});
    ASSERT_GE(passo.size(), 4u) << Texto(passo);
    EXPECT_EQ(passo[0], "4 nota(s) de contingência pendente(s) no período.");
    EXPECT_EQ(Linhas(passo.end() - 4, passo.end()),
              (Linhas{"Processamento concluído.", "4 nota(s) autorizada(s), 0 não autorizada(s), 0 com erro.",
                      "Conferindo no Kova as contingências já resolvidas...",
                      "Nenhuma chave de contingência desatualizada no Kova."}))
        << Texto(passo);
    EXPECT_EQ(Local(Pendentes()), 0);
    EXPECT_EQ(p.sefaz.Notas().size(), 4u);
    EXPECT_EQ(Local("select count(*) from nfce_mensagem_morta where " + Empresa()), mortasLocais - 4);
    EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud where " + Empresa()), 4);  // queued for the cloud

    // 2: three notes of the ERP missing locally: one cancelled and one authorised imported, one
    // whose XML proves no authorisation left out
    const int64_t antes = Local(notas);
    passo = Rodar([](const TZarpelPasso& d) { app::passos::ImportarKovaParaLocal(d, " KOVA_DEMO "); }, {true});
    EXPECT_EQ(dialogs->Texts("Confirm"), Linhas{"3 nota(s) do Kova/ERP não estão na base local.\r\nImportar agora? (a "
                                                "subida para o QOR é o passo 3)"});
    ASSERT_GE(passo.size(), 4u) << Texto(passo);
    EXPECT_EQ(passo[0], "Comparando as NFC-e do CNPJ 18456392000163 no banco KOVA_DEMO com a base local...");
    EXPECT_EQ(passo[1], "3 nota(s) presente(s) no ERP e ausente(s) na base local.");
    EXPECT_TRUE(Tem(passo, "  Gravada na base local como CANCELADA.")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "  Gravada na base local como AUTORIZADA.")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "  XML do ERP não tem protocolo de autorização. Nota ignorada.")) << Texto(passo);
    EXPECT_EQ(passo[passo.size() - 2], "Importação concluída.");
    EXPECT_EQ(passo.back(), "2 nota(s) gravada(s) na base local, 0 já na base local, 1 ignorada(s), 0 com erro.");
    EXPECT_EQ(Local(notas), antes + 2);

    // 3: the one message of the cloud queue first, then the authorised notes the cloud lacks
    ASSERT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 1);
    const std::size_t naNuvem = p.qor.Notas().size();
    passo = Rodar(app::passos::EnviarLocalParaCloud, {true});
    EXPECT_EQ(dialogs->Texts("Confirm"), Linhas{"1 mensagem(ns) morta(s) na fila do QOR (nuvem) e 17 nota(s) do período "
                                                "ainda fora do QOR.\r\nProcessar agora?"});
    EXPECT_TRUE(Tem(passo, "1 notas encontradas em nfce_mensagemcloud_morta")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "16 nota(s) não encontrada(s) no QOR (pendente(s) de importação).")) << Texto(passo);
    ASSERT_GE(passo.size(), 2u);
    EXPECT_EQ(passo[passo.size() - 2], "Processamento concluído.");
    EXPECT_EQ(passo.back(), "16 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 0 com erro.");
    EXPECT_EQ(Contar(passo, [](const std::string& l) { return plat::EndsWith(l, " importada com sucesso."); }), 17);
    EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 0);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem + 16);  // one replaced the note the cloud held in contingency

    // (4, the cloud window, finds the keys the cloud alone held local by now: step 2 brought them)

    // 5: the authorised notes without a sale rebuilt in the point of sale
    const int64_t vendas = Kova("select count(*) from CapaVenda");
    passo = Rodar(app::passos::ReconstruirNoKova, {true});
    EXPECT_EQ(dialogs->Texts("Confirm"), Linhas{"23 nota(s) autorizada(s) na base local não constam no Kova.\r\n"
                                                "Reconstruir essas vendas no Kova agora?"});
    ASSERT_GE(passo.size(), 4u) << Texto(passo);
    EXPECT_EQ(passo[0], "39 nota(s) autorizada(s) encontrada(s) no Lantero local no periodo.");
    EXPECT_EQ(passo[1], "23 nota(s) autorizada(s) no Lantero local nao encontrada(s) no Kova.");
    EXPECT_EQ(Contar(passo, [](const std::string& l) { return plat::EndsWith(l, ": concluida."); }), 23);
    EXPECT_EQ(passo[passo.size() - 2], "Processamento concluido.");
    EXPECT_EQ(passo.back(), "23 venda(s) reconstruida(s) no Kova, 0 sem caixa identificado, 0 com erro.");
    EXPECT_EQ(Kova("select count(*) from CapaVenda"), vendas + 23);

    // run again: nothing left to ask about (but the ERP note that proves no authorisation)
    EXPECT_EQ(Rodar(app::passos::ResolverContingencias).back(), "Nenhuma chave de contingência desatualizada no Kova.");
    EXPECT_EQ(Rodar(app::passos::EnviarLocalParaCloud).back(),
              "Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e sem notas faltantes no QOR.");
    EXPECT_EQ(Rodar(app::passos::ReconstruirNoKova).back(), "Todas as notas autorizadas do período já constam no Kova.");
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_TRUE(controle.Linhas().empty());  // no cloud query of step 4 used
}

// Declining a question is no error: the step logs its cancel line and changes nothing; step 2
// without a database name refuses before anything is asked.
TEST_F(Passos, DeclinedStepsChangeNothingAndStep2NeedsTheDatabaseName) {
    const std::string retrato = p.Retrato();
    const int64_t vendas = Kova("select count(*) from CapaVenda");
    EXPECT_EQ(Rodar([](const TZarpelPasso& d) { app::passos::ImportarKovaParaLocal(d, "KOVA_DEMO"); }, {false}).back(),
              "Importação cancelada pelo usuário.");
    EXPECT_EQ(Rodar(app::passos::ReconstruirNoKova, {false}).back(), "Importação cancelada pelo usuário.");
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(Kova("select count(*) from CapaVenda"), vendas);

    dialogs->calls.clear();
    try {
        app::passos::ImportarKovaParaLocal(Passo(), "  ");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Informe o banco do Kova.");
    }
    EXPECT_TRUE(dialogs->calls.empty());
}

// The count step 3 asks with is the cloud queue's, the queue it processes; the local queue's
// contingency messages are step 1's and stay as they are.
TEST_F(Passos, Step3AsksWithTheCloudQueueAloneAndProcessesItFirst) {
    const std::string locais = "select count(*) from nfce_mensagem_morta where " + Empresa();
    const std::string daNuvem = "select count(*) from nfce_mensagemcloud_morta where " + Empresa();
    const int64_t mortasLocais = Local(locais);
    ASSERT_GT(mortasLocais, 0);
    ASSERT_EQ(Local(daNuvem), 1);
    // the cloud holds every authorised note of the month but the dead message's
    const auto mortas = p.controller->DAO()->IdEmpresa(ProgramaPassos::IdEmpresa())->MensagemMorta()->Tipo(tmCloud)->ListarNotas();
    ASSERT_EQ(mortas.size(), 1u);
    for (const std::string& chave : p.ChavesOnde("situacao = 'AUTORIZADA'"))
        if (chave != mortas[0].ChaveEletronica()) p.qor.AdicionarNota(NaNuvem(chave));
    const std::string pergunta =
        "1 mensagem(ns) morta(s) na fila do QOR (nuvem) e 1 nota(s) do período ainda fora do QOR.\r\nProcessar agora?";

    // declined: nothing changes
    const std::string retrato = p.Retrato();
    const std::size_t naNuvem = p.qor.Notas().size();
    Linhas passo = Rodar(app::passos::EnviarLocalParaCloud, {false});
    EXPECT_EQ(dialogs->Texts("Confirm"), Linhas{pergunta});
    EXPECT_EQ(passo.back(), "Sincronização cancelada pelo usuário.");
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem);

    // accepted: the dead message's note goes up, and then nothing is missing
    passo = Rodar(app::passos::EnviarLocalParaCloud, {true});
    EXPECT_EQ(dialogs->Texts("Confirm"), Linhas{pergunta});
    EXPECT_TRUE(Tem(passo, "Nota " + mortas[0].ChaveEletronica() + " importada com sucesso.")) << Texto(passo);
    EXPECT_EQ(passo.back(), "Nenhuma nota faltante restante após as mensagens mortas.");
    EXPECT_EQ(Local(daNuvem), 0);
    EXPECT_EQ(Local(locais), mortasLocais);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem + 1);

    // and once more: nothing to ask
    EXPECT_EQ(Rodar(app::passos::EnviarLocalParaCloud).back(),
              "Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e sem notas faltantes no QOR.");
    EXPECT_TRUE(dialogs->calls.empty());
}

// A dead-message run that stops (here the authority out of reach for a note without its XML)
// ends step 3 with its own closing lines: the cloud is not listed again for notes that would
// stop alike.
TEST_F(Passos, Step3EndsWhenTheDeadMessageRunStops) {
    const auto mortas = p.controller->DAO()->IdEmpresa(ProgramaPassos::IdEmpresa())->MensagemMorta()->Tipo(tmCloud)->ListarNotas();
    ASSERT_EQ(mortas.size(), 1u);
    const std::string chave = mortas[0].ChaveEletronica();
    p.demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '' where chaveEletronica = '" + chave + "'");
    plat::DeleteFileIfExists(mortas[0].PathXmlEnvio());
    SefazFora(true);

    const Linhas passo = Rodar(app::passos::EnviarLocalParaCloud, {true});
    ASSERT_EQ(dialogs->Texts("Confirm").size(), 1u);
    const std::string listagem = "notas autorizadas encontradas localmente no período.";
    EXPECT_EQ(Contar(passo, [&](const std::string& l) { return plat::EndsWith(l, listagem); }), 1) << Texto(passo);
    ASSERT_GE(passo.size(), 2u);
    EXPECT_TRUE(plat::StartsWith(passo[passo.size() - 2],
                                 plat::Format("Processamento interrompido: não foi possível conectar a https://127.0.0.1:%d/",
                                              fechada)))
        << Texto(passo);
    EXPECT_EQ(passo.back(), "0 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 1 com erro, 0 não tentada(s).");
    EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 1);

    // the authority back, which does not know the note: a failure of that note alone, and the
    // step goes on to the missing notes
    SefazFora(false);
    const Linhas depois = Rodar(app::passos::EnviarLocalParaCloud, {true});
    EXPECT_TRUE(Tem(depois, "Erro ao processar nota " + chave + ": Não foi possível obter os dados de autorização na SEFAZ."))
        << Texto(depois);
    EXPECT_EQ(Contar(depois, [&](const std::string& l) { return plat::EndsWith(l, listagem); }), 2) << Texto(depois);
}

// Declining the transmission still runs the point-of-sale correction; a note the authority had
// authorised under the key first tried online gets that key in its sale.
TEST_F(Passos, Step1DeclinedStillCorrectsThePointOfSaleKeys) {
    const auto online = p.ChavesOnde("numeroNota = 7");
    const auto contingencia = p.ChavesOnde("numeroNota = 7 and chaveContingencia <> chaveEletronica");
    ASSERT_EQ(online.size(), 1u);
    ASSERT_EQ(contingencia.size(), 1u);
    const std::string chaveContingencia =
        p.demo.Scalar("select chaveContingencia from nfce_notaeletronica where chaveEletronica = '" + online[0] + "'").AsString();
    const std::string vendasSob = "select count(*) from CapaVenda where ChaveSefaz = ";
    ASSERT_EQ(Kova(vendasSob + "'" + chaveContingencia + "'"), 1);

    EXPECT_EQ(Rodar(app::passos::ResolverContingencias, {false}),
              (Linhas{"4 nota(s) de contingência pendente(s) no período.", "Transmissão cancelada pelo usuário.",
                      "Conferindo no Kova as contingências já resolvidas...",
                      "Nenhuma chave de contingência desatualizada no Kova."}));
    EXPECT_EQ(Local(Pendentes()), 4);
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());

    // the authority knows note 7 under its online key: it is recorded so, and its sale follows
    SefazConhece(online[0]);
    const Linhas passo = Rodar(app::passos::ResolverContingencias, {true});
    EXPECT_TRUE(Tem(passo, "  A chave eletrônica já está autorizada na SEFAZ; atualizando a base local.")) << Texto(passo);
    EXPECT_EQ(passo.back(), "1 nota(s) tiveram a chave corrigida no Kova.");
    EXPECT_EQ(Local(Pendentes()), 0);
    EXPECT_EQ(Kova(vendasSob + "'" + chaveContingencia + "'"), 0);
    EXPECT_EQ(Kova(vendasSob + "'" + online[0] + "'"), 1);

    // nothing pending any more: no question, and the correction has nothing left
    EXPECT_EQ(Rodar(app::passos::ResolverContingencias),
              (Linhas{"0 nota(s) de contingência pendente(s) no período.",
                      "Nenhuma nota de contingência pendente no período.",
                      "Conferindo no Kova as contingências já resolvidas...",
                      "Nenhuma chave de contingência desatualizada no Kova."}));
    EXPECT_TRUE(dialogs->calls.empty());
}

// An authority that is down would fail every note alike: step 1 stops at the first note with
// one line naming the address (the note gets no error line of its own), counts what it did,
// and still runs the correction; with the authority back the same step transmits them.
TEST_F(Passos, WithTheAuthorityDownStep1StopsAtTheFirstNote) {
    SefazFora(true);
    Linhas passo = Rodar(app::passos::ResolverContingencias, {true});
    EXPECT_EQ(Contar(passo, [](const std::string& l) { return plat::StartsWith(l, "  Erro ao processar a nota "); }), 0)
        << Texto(passo);
    EXPECT_FALSE(Tem(passo, "Processamento concluído.")) << Texto(passo);
    EXPECT_EQ(Contar(passo,
                     [&](const std::string& l) {
                         return plat::StartsWith(l, plat::Format("Processamento interrompido: não foi possível conectar a "
                                                                 "https://127.0.0.1:%d/",
                                                                 fechada)) &&
                                plat::EndsWith(l, "). As 3 nota(s) seguintes não foram tentadas.");
                     }),
              1)
        << Texto(passo);
    EXPECT_TRUE(Tem(passo, "0 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 3 não tentada(s).")) << Texto(passo);
    EXPECT_EQ(passo.back(), "Nenhuma chave de contingência desatualizada no Kova.");
    EXPECT_EQ(dialogs->Kinds(), Linhas{"Confirm"});
    EXPECT_EQ(Local(Pendentes()), 4);

    SefazFora(false);
    Rodar(app::passos::ResolverContingencias, {true});
    EXPECT_EQ(Local(Pendentes()), 0);
    EXPECT_EQ(p.sefaz.Notas().size(), 4u);
}

// A note step 1 found authorised under the key first tried online keeps its contingency XML,
// whose note the authority is asked about under the key inside it: step 3's consult says which
// key that was, so that "not known" reads as what it is.
TEST_F(Passos, Step3SaysWhichKeyTheAuthorityWasAskedAbout) {
    const auto online = p.ChavesOnde("numeroNota = 7");
    ASSERT_EQ(online.size(), 1u);
    const std::string contingencia =
        p.demo.Scalar("select chaveContingencia from nfce_notaeletronica where chaveEletronica = '" + online[0] + "'").AsString();
    ASSERT_NE(contingencia, online[0]);
    SefazConhece(online[0]);
    Rodar(app::passos::ResolverContingencias, {true});

    const Linhas passo = Rodar(app::passos::EnviarLocalParaCloud, {true});
    const std::string pela = " (consultada pela chave de contingência " + contingencia + ")";
    EXPECT_TRUE(Tem(passo, "Consultando nota " + online[0] + " na SEFAZ..." + pela)) << Texto(passo);
    EXPECT_EQ(Contar(passo,
                     [&](const std::string& l) {
                         return plat::StartsWith(l, "SEFAZ: retorno 217 - ") && plat::EndsWith(l, pela);
                     }),
              1)
        << Texto(passo);
    EXPECT_TRUE(Tem(passo, "Erro ao processar nota " + online[0] + ": Não foi possível obter os dados de autorização na SEFAZ."))
        << Texto(passo);
    // a note whose XML holds its own key says nothing more
    EXPECT_EQ(Contar(passo, [](const std::string& l) { return plat::ContainsText(l, "consultada pela"); }), 2)
        << Texto(passo);
}

// Every step that reaches a service, with that service down before it starts or from the middle
// of its run on, says so once: one Portuguese line names the address (the driver's own text only
// within its parentheses), and the step ends with its count. A step that needs the cloud for the
// certificate says so the same way. Step 2 reaches the cloud only when it uploads (the window
// never asks it to); step 6 reads the cloud in one listing, so its middle is the cloud gone once
// the program has logged in.
TEST_F(Passos, AServiceOutOfReachIsSaidOnceNamingItsAddressAndTheStepEndsWithItsCount) {
    struct Resultado {
        Linhas log;
        Linhas fim;  // the step's last lines as they must be
    };
    struct Caso {
        const char* nome;
        std::function<std::string()> fora;  // takes the service out of reach; the address the step must name
        std::function<bool(const std::string&)> meio;  // the line at which it goes; none: before the step
        std::function<Resultado()> rodar;
        std::function<void()> restaurar;
    };

    const std::string nuvemFechada = plat::Format("http://127.0.0.1:%d", fechada);
    auto nuvemFora = [&] {
        TZarpelResources::GetInstance().VelquarineCloud(nuvemFechada);
        return nuvemFechada;
    };
    auto nuvemDeVolta = [&] { TZarpelResources::GetInstance().VelquarineCloud(p.qor.BaseUrl()); };
    auto sefazFora = [&] {
        SefazFora(true);
        return plat::Format("https://127.0.0.1:%d/", fechada);
    };
    auto sefazDeVolta = [&] { SefazFora(false); };
    // an authority of its own that goes down in the middle of the step (its connections are not
    // kept, so it is gone at once)
    fakes::ConfiguracaoSefaz configuracao;
    configuracao.caConfiavelPem = p.AutoridadePem();
    configuracao.manterConexoes = false;
    fakes::SefazAutorizadora outra(configuracao);
    auto paraOutra = [&] {
        std::string t;
        for (const char* uf : {"SP", "PR"})
            for (char ambiente : {'P', 'H'}) t += outra.SecaoTabelaServicos(uf, ambiente);
        plat::WriteFileAtomic(p.demo.folder / "IbiraNFeServicos.ini", t);
    };
    // the line that begins with `inicio` for the n-th time
    auto NaVez = [](std::string inicio, int n) {
        return [inicio, n, vistas = 0](const std::string& l) mutable {
            return plat::StartsWith(l, inicio) && ++vistas == n;
        };
    };
    // the first company's certificate away from where the program looks for it
    const std::string certificado = demo::ProgramCertificateFile(p.demo.folder.Path(), demo::Companies()[0]);
    const std::string pfx = plat::ReadFileBytes(certificado);
    auto semCertificado = [&] { ASSERT_TRUE(plat::DeleteFileIfExists(certificado)); };
    auto comCertificado = [&] { plat::WriteFileAtomic(certificado, pfx, plat::FileAccess::OwnerOnly); };

    const Linhas correcao = {"Conferindo no Kova as contingências já resolvidas...",
                             "Nenhuma chave de contingência desatualizada no Kova."};
    auto passo1 = [&](const std::string& contagem) {
        Linhas fim = {contagem};
        fim.insert(fim.end(), correcao.begin(), correcao.end());
        return Resultado{Rodar(app::passos::ResolverContingencias, {true}), fim};
    };
    // step 2 with the upload asked for, of the first or the second company
    auto passo2 = [&](int empresa, const std::string& contagem) {
        const Linhas log = Rodar([empresa](const TZarpelPasso& d) {
            auto servico = d.Service->ImportarNotasERP();
            servico->IdEmpresa(ProgramaPassos::IdEmpresa(empresa))
                ->Ambiente(d.Ambiente)
                ->BancoERP(DemoProgram::kKova)
                ->DataInicio(d.DataInicio)
                ->DataFim(d.DataFim)
                ->EnviarParaQor(true);
            servico->Executar();
            servico->EnviarParaQor(false);
        });
        return Resultado{log, {"Importação concluída.", contagem}};
    };
    auto pendentesNoQor = [&] {
        auto servico = p.controller->Service()->ImportarNotasQor();
        servico->IdEmpresa(ProgramaPassos::IdEmpresa())->DataInicio(Passo().DataInicio)->DataFim(Passo().DataFim);
        return servico->ConsultarPendentes();
    };
    auto locaisAutorizadas = [&] {
        return static_cast<int>(p.controller->DAO()
                                    ->IdEmpresa(ProgramaPassos::IdEmpresa())
                                    ->NotaEletronica()
                                    ->ListarAutorizadas(Passo().DataInicio, Passo().DataFim)
                                    .size());
    };
    auto contagem3 = [](int erros, int naoTentadas) {
        return plat::Format("0 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, %d com erro, %d não tentada(s).", erros,
                            naoTentadas);
    };
    // three keys of the first company that neither the local base nor the cloud holds
    std::string chaves;
    for (int i = 1; i <= 3; ++i) {
        std::string chave = p.ChavesOnde("1 = 1").front();
        chave.replace(25, 9, plat::Format("%09d", 900000 + i));
        chaves += chave + "\r\n";
    }
    auto passo4 = [&](const std::string& contagem) {
        const Linhas log = Rodar([&](const TZarpelPasso& d) {
            d.Service->SincronizarCloudLocal()
                ->IdEmpresa(d.IdEmpresa)
                ->Ambiente(d.Ambiente)
                ->TextoChaves(chaves)
                ->Executar();
        });
        return Resultado{log, {"Concluído: 0 nota(s) gravada(s) na base local.", contagem}};
    };
    auto passo6 = [&] {
        std::size_t divergencias = 0;
        const Linhas log = Rodar([&](const TZarpelPasso& d) {
            TZarpelModeloKovaRelatorio65Params parametros;
            parametros.DataInicial(d.DataInicio).DataFinal(d.DataFim).UsarDataOperacao(1).FiltrarNFCe(true);
            auto servico = d.Service->CompararRelatorio65();
            servico->IdEmpresa(d.IdEmpresa)->Ambiente(d.Ambiente)->Parametros(parametros)->Serie("");
            servico->Executar();
            divergencias = servico->Divergencias().size();
        });
        return Resultado{log,
                         {plat::Format("CONFERENCIA INCOMPLETA: QOR (nuvem) nao foi consultada. %d chave(s) divergem entre "
                                       "as fontes que responderam; o periodo NAO esta conferido.",
                                       static_cast<int>(divergencias))}};
    };

    const Caso casos[] = {
        {"1, a SEFAZ fora antes", sefazFora, nullptr,
         [&] { return passo1("0 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 3 não tentada(s)."); },
         sefazDeVolta},
        {"1, sem o certificado em disco e a nuvem fora antes", nuvemFora, nullptr,
         [&] {
             semCertificado();
             return passo1("0 nota(s) autorizada(s), 0 não autorizada(s), 0 com erro, 4 não tentada(s).");
         },
         [&] {
             comCertificado();
             nuvemDeVolta();
         }},
        {"1, a SEFAZ cai na segunda nota",
         [&] {
             outra.Parar();
             return plat::Format("https://127.0.0.1:%d/", outra.Port());
         },
         NaVez("Nota ", 2),
         [&] {
             paraOutra();
             return passo1("1 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 2 não tentada(s).");
         },
         sefazDeVolta},
        // (of the notes the ERP alone has, one proves no authorisation; so do the sales it keeps
        // under the contingency key of a note authorised under another)
        {"2 com envio, a nuvem fora antes", nuvemFora, nullptr,
         [&] {
             return passo2(0, "2 nota(s) gravada(s) na base local, 0 já na base local, 2 ignorada(s), 1 com erro, "
                               "1 não enviada(s) ao QOR.");
         },
         nuvemDeVolta},
        {"2 com envio (a segunda empresa), a nuvem cai no segundo envio", nuvemFora, NaVez("  Integrando no QOR...", 2),
         [&] {
             return passo2(1, "2 nota(s) gravada(s) na base local, 0 já na base local, 3 ignorada(s), 1 com erro, "
                               "0 não enviada(s) ao QOR.");
         },
         nuvemDeVolta},
        {"3, a nuvem fora antes", nuvemFora, nullptr,
         [&] {
             const int locais = locaisAutorizadas();
             return Resultado{Rodar(app::passos::EnviarLocalParaCloud), {contagem3(0, locais)}};
         },
         nuvemDeVolta},
        {"3, sem o certificado em disco e a nuvem fora depois da pergunta", nuvemFora, NaVez("Autenticando no QOR...", 1),
         [&] {
             EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 1);
             semCertificado();
             return Resultado{Rodar(app::passos::EnviarLocalParaCloud, {true}), {contagem3(0, 1)}};
         },
         [&] {
             comCertificado();
             nuvemDeVolta();
         }},
        {"3, a nuvem cai na primeira nota faltante", nuvemFora, NaVez("Processando nota ", 2),
         [&] {
             EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 1);
             const int pendentes = pendentesNoQor();  // the dead message's note among them
             return Resultado{Rodar(app::passos::EnviarLocalParaCloud, {true}), {contagem3(1, pendentes - 2)}};
         },
         nuvemDeVolta},
        {"4, a nuvem fora antes", nuvemFora, nullptr,
         [&] {
             return passo4("3 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 1 com erro, 2 não "
                           "consultada(s).");
         },
         nuvemDeVolta},
        {"4, a nuvem cai na segunda chave", nuvemFora, NaVez("[2/3] ", 1),
         [&] {
             return passo4("3 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 2 com erro, 1 não "
                           "consultada(s).");
         },
         nuvemDeVolta},
        {"6, a nuvem fora antes", nuvemFora, nullptr, passo6, nuvemDeVolta},
        {"6, a nuvem cai depois do login",
         [&] {
             EXPECT_FALSE(p.controller->Components()->Client(taProducao).GetToken().empty());
             return nuvemFora();
         },
         nullptr, passo6, nuvemDeVolta},
    };

    const char* const ingles[] = {"Failed", "Couldn't", "connect to", "Connection", "refused", "error", "Erro Interno",
                                  "Erro HTTP"};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string endereco;
        std::function<bool(const std::string&)> meio = c.meio;
        if (!meio) endereco = c.fora();
        p.controller->Components()->Log()->OnLog([&](const std::string& t) {
            p.log.push_back(t);
            if (meio && meio(t)) {
                meio = nullptr;
                endereco = c.fora();
            }
        });
        struct LogDeVolta {
            ProgramaPassos& p;
            ~LogDeVolta() {
                p.controller->Components()->Log()->OnLog([&p = p](const std::string& t) { p.log.push_back(t); });
            }
        } logDeVolta{p};
        Resultado r;
        try {
            r = c.rodar();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the step raised: " << e.what();
        }
        c.restaurar();
        ASSERT_FALSE(endereco.empty()) << "the service never went\n" << Texto(r.log);

        // one line names the address, in Portuguese, the driver's text within its parentheses
        const std::string nomeia = "não foi possível conectar a " + endereco;
        Linhas semRazao;
        int nomeiam = 0;
        for (const std::string& l : r.log) {
            if (!plat::ContainsText(l, endereco)) {
                semRazao.push_back(l);
                continue;
            }
            ++nomeiam;
            const std::size_t em = l.find(nomeia);
            const std::size_t abre = em == std::string::npos ? em : l.find(" (", em + nomeia.size());
            const std::size_t fecha = l.rfind(')');
            const bool razao = abre != std::string::npos && fecha != std::string::npos && fecha > abre + 2;
            EXPECT_TRUE(razao) << l;
            semRazao.push_back(razao ? l.substr(0, abre) + l.substr(fecha + 1) : l);
        }
        EXPECT_EQ(nomeiam, 1) << Texto(r.log);
        for (const std::string& l : semRazao)
            for (const char* palavra : ingles) EXPECT_FALSE(plat::ContainsText(l, palavra)) << l;

        // and the step ends with its count
        ASSERT_GE(r.log.size(), r.fim.size()) << Texto(r.log);
        EXPECT_EQ(Linhas(r.log.end() - static_cast<std::ptrdiff_t>(r.fim.size()), r.log.end()), r.fim) << Texto(r.log);
    }
}

}  // namespace

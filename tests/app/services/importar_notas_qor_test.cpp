// Step 3 end to end: the demonstration local store, the loopback tax authority (mutual TLS)
// and the loopback cloud service, with the one-second pacing on the manual sleeper.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/services/comum/xml_autorizado.h"
#include "app/services/importar_notas_qor/importar_notas_qor.h"
#include "fakes/codificado.h"
#include "nfe/model/chave_acesso.h"
#include "passos_support.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

using testing_app::DemoProgram;
using testing_app::ProgramaPassos;
using testing_app::TempoManual;

namespace {

plat::TDateTime Inicio() { return plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1); }
plat::TDateTime Fim() { return plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31); }

std::shared_ptr<IZarpelServiceImportarNotasQor> Servico(ProgramaPassos& p) {
    // as the window may hand it: upper case
    return p.controller->Service()
        ->ImportarNotasQor()
        ->IdEmpresa(plat::UpperAscii(ProgramaPassos::IdEmpresa()))
        ->DataInicio(Inicio())
        ->DataFim(Fim());
}

std::vector<std::string> Autorizadas(const ProgramaPassos& p) { return p.ChavesOnde("situacao = 'AUTORIZADA'"); }

int64_t MortasCloud(const ProgramaPassos& p) {
    return p.demo.Scalar("select count(*) from nfce_mensagemcloud_morta where zq_id(IdEmpresa) = zq_id('" +
                         ProgramaPassos::IdEmpresa() + "')")
        .AsInteger();
}

std::string ConteudoBase64(const std::string& xml) { return plat::Base64EncodeLines(xml, 76); }

void GravarConteudo(const ProgramaPassos& p, const std::string& chave, const std::string& xml) {
    p.demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '" + ConteudoBase64(xml) +
                "' where chaveEletronica = '" + chave + "'");
}

// A note the cloud holds, in the month, in that situation.
fakes::NotaNuvem NaNuvem(const std::string& chave, const std::string& situacao, const std::string& ambiente = "taProducao") {
    fakes::NotaNuvem n;
    n.idEmpresa = ProgramaPassos::IdEmpresa();
    n.ambiente = ambiente;
    n.nota = {{"chaveEletronica", chave}, {"situacao", situacao}, {"dataEmissao", "2026-03-10T10:00:00"}};
    return n;
}

int Importacoes(const ProgramaPassos& p) {
    int n = 0;
    for (const auto& r : p.qor.Requisicoes())
        if (r.method == "POST" && plat::EndsWith(r.DecodedPath(), "/nfce/importacao")) ++n;
    return n;
}

int Contagem(const ProgramaPassos& p, const std::string& texto) {
    int n = 0;
    for (const std::string& l : p.log)
        if (l.find(texto) != std::string::npos) ++n;
    return n;
}

// The NFe element of an envelope, alone, as the note was sent.
std::string NFe(const std::string& envelope) {
    const std::size_t a = envelope.find("<NFe");
    const std::size_t b = envelope.rfind("</NFe>") + 6;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envelope.substr(a, b - a);
}

std::string Texto(const std::string& xml, const std::string& nome) {
    const std::size_t a = xml.find("<" + nome + ">") + nome.size() + 2;
    return xml.substr(a, xml.find("</" + nome + ">", a) - a);
}

}  // namespace

TEST(ImportarNotasQor, UploadsTheAuthorisedNotesTheCloudLacksOneSecondApartAndARerunChangesNothing) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    ASSERT_GE(autorizadas.size(), 6u);
    // present: authorised or cancelled there; an error or a pending note there is no copy
    p.qor.AdicionarNota(NaNuvem(autorizadas[1], "snAutorizada"));
    p.qor.AdicionarNota(NaNuvem(autorizadas[2], "snCancelada"));
    p.qor.AdicionarNota(NaNuvem(autorizadas[3], "snErro"));
    p.qor.AdicionarNota(NaNuvem(autorizadas[4], "snEmProcessamento"));
    const int64_t mortas = MortasCloud(p);
    const std::string saida = p.demo.Scalar("select count(*) from nfce_mensagemcloud").Describe();

    auto servico = Servico(p);
    EXPECT_EQ(servico->IdEmpresa(), ProgramaPassos::IdEmpresa());
    const int32_t pendentes = servico->ConsultarPendentes();
    EXPECT_EQ(pendentes, static_cast<int32_t>(autorizadas.size()) - 2) << p.Log();
    EXPECT_TRUE(p.Logou(plat::Format("%d notas autorizadas encontradas localmente no período.",
                                     static_cast<int>(autorizadas.size()))));
    EXPECT_TRUE(p.Logou("4 notas encontradas no QOR (ambiente PRODUCAO)."));
    EXPECT_EQ(servico->Notas()[1].ChaveEletronica(), autorizadas[3]);

    const std::string antes = p.Retrato();
    servico->Executar();
    EXPECT_EQ(tempo.sleeper->Calls(), pendentes);
    EXPECT_EQ(tempo.sleeper->TotalMs(), 1000 * pendentes);
    EXPECT_EQ(Contagem(p, "  XML local já tem protocolo de autorização; usando sem consultar a SEFAZ."), pendentes);
    EXPECT_EQ(Contagem(p, "importada com sucesso."), pendentes) << p.Log();
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());
    EXPECT_EQ(Contagem(p, "Erro ao"), 0) << p.Log();
    // what each note's cloud copy is: the stored envelope, byte for byte, which still verifies
    for (std::size_t i = 0; i < autorizadas.size(); ++i) {
        if (i == 1 || i == 2) continue;
        const auto naNuvem = p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", autorizadas[i]);
        ASSERT_TRUE(naNuvem) << autorizadas[i];
        EXPECT_EQ(naNuvem->xml, p.demo.StoredXml(autorizadas[i]));
        EXPECT_EQ(naNuvem->nota["situacao"], "snAutorizada");
    }
    std::string verificacao;
    EXPECT_TRUE(p.XmlsecVerifica(p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", autorizadas[5])->xml, &verificacao))
        << verificacao;
    // the dead messages of the notes uploaded are gone, and nothing else changed
    EXPECT_LT(MortasCloud(p), mortas);
    EXPECT_EQ(Contagem(p, "removida de nfce_mensagemcloud_morta."), mortas - MortasCloud(p));
    EXPECT_EQ(p.demo.Scalar("select count(*) from nfce_mensagemcloud").Describe(), saida);
    const std::string depois = p.Retrato();
    EXPECT_TRUE(depois != antes);

    // the run ends with its counts
    EXPECT_EQ(p.log[p.log.size() - 2], "Processamento concluído.");
    EXPECT_EQ(p.log.back(), plat::Format("%d nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 0 com erro.", pendentes));

    // a rerun finds nothing missing and changes nothing
    p.log.clear();
    p.qor.LimparRequisicoes();
    EXPECT_EQ(servico->ConsultarPendentes(), 0);
    servico->Executar();
    EXPECT_EQ(p.log.back(), "Processamento concluído.");
    EXPECT_FALSE(p.Logou("Autenticando no QOR..."));
    EXPECT_EQ(Importacoes(p), 0);
    EXPECT_EQ(p.Retrato(), depois);
}

TEST(ImportarNotasQor, ANoteWhoseXmlProvesNoAuthorisationIsConsultedStoredAsTheAuthorityAnswersAndUploadedSigned) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    const std::string chave = autorizadas[1];
    const std::string envelope = p.demo.StoredXml(chave);
    ASSERT_TRUE(app::servicos::XmlAutorizado(envelope, chave));
    // the note as sent, with a protocol that names it but authorises nothing (a rejection):
    // "<protNFe" is in the text and proves nothing
    std::string comRejeicao = envelope;
    comRejeicao.replace(comRejeicao.find("<cStat>100</cStat>"), 18, "<cStat>704</cStat>");
    GravarConteudo(p, chave, comRejeicao);
    // the authority knows the note as the demonstration authorised it
    fakes::NotaSefaz conhecida;
    conhecida.chave = chave;
    conhecida.nProt = Texto(envelope, "nProt");
    conhecida.dhRecbto = Texto(envelope, "dhRecbto");
    conhecida.digVal = Texto(envelope, "digVal");
    p.sefaz.Conhecer(conhecida);
    for (std::size_t i = 0; i < autorizadas.size(); ++i)
        if (i != 1) p.qor.AdicionarNota(NaNuvem(autorizadas[i], "snAutorizada"));

    auto servico = Servico(p);
    ASSERT_EQ(servico->ConsultarPendentes(), 1) << p.Log();
    servico->Executar();
    EXPECT_TRUE(p.Logou("  XML local sem protocolo de autorização; consultando na SEFAZ.")) << p.Log();
    EXPECT_TRUE(p.Logou("SEFAZ: retorno 100 - ")) << p.Log();
    EXPECT_TRUE(p.Logou("Atualizando XML content da nota " + chave + "."));
    EXPECT_TRUE(p.Logou("Nota " + chave + " importada com sucesso.")) << p.Log();

    // stored and uploaded: the note as sent plus the authority's protNFe, which verifies
    const std::string armazenado = p.demo.StoredXml(chave);
    EXPECT_TRUE(app::servicos::XmlAutorizado(armazenado, chave));
    EXPECT_NE(armazenado.find(NFe(envelope).substr(NFe(envelope).find("<NFe"))), std::string::npos);
    const auto naNuvem = p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", chave);
    ASSERT_TRUE(naNuvem);
    EXPECT_EQ(naNuvem->xml, armazenado);
    std::string verificacao;
    EXPECT_TRUE(p.XmlsecVerifica(naNuvem->xml, &verificacao)) << verificacao;
}

TEST(ImportarNotasQor, WithoutAnyXmlOrAnAuthorisationTheNoteFailsAndStaysAsItWas) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    const std::string chave = autorizadas[0];
    GravarConteudo(p, chave, "   ");  // blanks only: absent, and the sending file is named by no row
    for (std::size_t i = 1; i < autorizadas.size(); ++i) p.qor.AdicionarNota(NaNuvem(autorizadas[i], "snAutorizada"));
    auto servico = Servico(p);
    ASSERT_EQ(servico->ConsultarPendentes(), 1);
    const std::string antes = p.Retrato();
    servico->Executar();
    EXPECT_TRUE(p.Logou("  XML local indisponível; consultando direto na SEFAZ pela chave.")) << p.Log();
    EXPECT_TRUE(p.Logou("SEFAZ: retorno 217 - ")) << p.Log();
    EXPECT_TRUE(p.Logou("Erro ao processar nota " + chave + ": Não foi possível obter os dados de autorização na SEFAZ."))
        << p.Log();
    // a note's own failure: the run goes on and ends as it does, with the count of the failure
    EXPECT_EQ(p.log[p.log.size() - 2], "Processamento concluído.");
    EXPECT_EQ(p.log.back(), "0 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 1 com erro.");
    EXPECT_EQ(p.Retrato(), antes);
    EXPECT_EQ(Importacoes(p), 0);
}

TEST(ImportarNotasQor, DeadMessagesGoFirstAndAFailureInTheMiddleOfANoteLeavesNoHalfOfIt) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const int64_t mortas = MortasCloud(p);
    ASSERT_GT(mortas, 0);
    // the count of the queue that is processed here, not the local one beside it
    const int64_t mortasLocais = p.demo.Scalar("select count(*) from nfce_mensagem_morta where zq_id(IdEmpresa) = "
                                               "zq_id('" + ProgramaPassos::IdEmpresa() + "')").AsInteger();
    ASSERT_GT(mortasLocais, 0);
    EXPECT_EQ(Servico(p)->QuantidadeMensagensMortas(), mortas);
    const std::string importacao = "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/importacao";

    // the cloud refuses the first upload: the note's dead message stays
    p.qor.RoteirizarErro("POST", importacao, 500, "Erro interno do QOR");
    // and the database refuses to remove the dead messages: the upload happened, the removal not
    p.InjetarFalha("delete", "nfce_mensagemcloud_morta");
    auto servico = Servico(p);
    const std::string antes = p.Retrato();
    servico->ImportarMensagensMortas();
    EXPECT_TRUE(p.Logou(plat::Format("%d notas encontradas em nfce_mensagemcloud_morta; serão processadas todas",
                                     static_cast<int>(mortas))))
        << p.Log();
    EXPECT_TRUE(p.Logou("Executando Command TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas."));
    EXPECT_TRUE(p.Logou("Executando Command TZarpelServiceImportarNotasQorCommandPrepararEmissor."));
    EXPECT_EQ(Contagem(p, ": Erro interno do QOR"), 1) << p.Log();
    EXPECT_EQ(Contagem(p, ": falha injetada em nfce_mensagemcloud_morta"), mortas - 1) << p.Log();
    EXPECT_EQ(p.Retrato(), antes);
    EXPECT_EQ(static_cast<int64_t>(p.qor.Notas().size()), mortas - 1);

    // once the database takes it, the next run finds the uploaded notes there and clears them all
    p.DesfazerFalha();
    p.log.clear();
    servico->ImportarMensagensMortas();
    EXPECT_EQ(Contagem(p, " já existe no QOR, pulando."), mortas - 1) << p.Log();
    EXPECT_EQ(Contagem(p, " importada com sucesso."), 1) << p.Log();
    EXPECT_EQ(MortasCloud(p), 0);
    EXPECT_EQ(servico->QuantidadeMensagensMortas(), 0);
    EXPECT_EQ(static_cast<int64_t>(p.qor.Notas().size()), mortas);
}

// A failure of one note (the cloud refusing its upload) goes on to the next note; a cloud that
// cannot be reached at all stops the run at the first note with one line naming its address,
// instead of failing every note one second apart.
TEST(ImportarNotasQor, ACloudThatCannotBeReachedStopsTheRunAtTheFirstNote) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::string importacao = "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/importacao";
    auto servico = Servico(p);
    const int32_t pendentes = servico->ConsultarPendentes();
    ASSERT_GT(pendentes, 3);

    // the first upload refused: the others go on
    servico->Notas().resize(3);
    p.qor.RoteirizarErro("POST", importacao, 500, "Erro interno do QOR");
    servico->Executar();
    EXPECT_EQ(Contagem(p, "Erro ao processar nota "), 1) << p.Log();
    EXPECT_EQ(Contagem(p, " importada com sucesso."), 2) << p.Log();
    EXPECT_EQ(p.log[p.log.size() - 2], "Processamento concluído.");
    EXPECT_EQ(p.log.back(), "2 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 1 com erro.");
    EXPECT_FALSE(servico->Interrompido());

    // the cloud down: a closed port
    p.log.clear();
    EXPECT_EQ(servico->ConsultarPendentes(), pendentes - 2);
    const std::string fechado = plat::Format("http://127.0.0.1:%d", testing_app::PortaFechada());
    TZarpelResources::GetInstance().VelquarineCloud(fechado);
    const std::string antes = p.Retrato();
    const int pausas = tempo.sleeper->Calls();
    servico->Executar();
    EXPECT_EQ(tempo.sleeper->Calls() - pausas, 1);
    EXPECT_EQ(Contagem(p, "Erro ao processar nota "), 0) << p.Log();  // the stop's line alone says it
    EXPECT_EQ(Contagem(p, "Processando nota "), 1) << p.Log();
    EXPECT_FALSE(p.Logou("Processamento concluído.")) << p.Log();
    ASSERT_GE(p.log.size(), 2u);
    const std::string parada = p.log[p.log.size() - 2];
    EXPECT_TRUE(plat::StartsWith(parada, "Processamento interrompido: não foi possível conectar a " + fechado + " ("))
        << parada;
    EXPECT_TRUE(plat::EndsWith(parada, plat::Format("). As %d nota(s) seguintes não foram tentadas.", pendentes - 3)))
        << parada;
    EXPECT_EQ(p.log.back(),
              plat::Format("0 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 1 com erro, %d não tentada(s).",
                           pendentes - 3));
    EXPECT_TRUE(servico->Interrompido());
    EXPECT_EQ(p.Retrato(), antes);
}

TEST(ImportarNotasQor, PresenceAsTheCloudAnswersIt) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    const std::string base = "/nfce/v1/empresa/" + ProgramaPassos::IdEmpresa() + "/nfce/";
    struct Caso {
        int status;
        std::string mensagem;
        bool importa;
        std::string linha;
    };
    const std::vector<Caso> casos = {
        {400, "Nota fiscal não ENCONTRADA", true, "QOR: nota não encontrada (ainda não importada)."},
        {400, "Chave malformada", false, "QOR: erro ao consultar (HTTP 400 - Chave malformada)."},
        {503, "Manutenção", false, "QOR: erro ao consultar (HTTP 503 - Manutenção)."},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        p.log.clear();
        p.qor.LimparRequisicoes();
        auto servico = Servico(p);
        servico->Notas().clear();
        TZarpelModeloNotaEletronicaLista lista(1);
        lista[0].ChaveEletronica(autorizadas[i]).Ambiente(taProducao).NumeroRP("1");
        servico->AdicionarNotas(lista, "teste");
        EXPECT_TRUE(lista.empty());
        p.qor.RoteirizarErro("GET", base + autorizadas[i], casos[i].status, casos[i].mensagem);
        servico->Executar();
        EXPECT_TRUE(p.Logou(casos[i].linha)) << p.Log();
        EXPECT_EQ(Importacoes(p), casos[i].importa ? 1 : 0) << p.Log();
    }
}

TEST(ImportarNotasQor, NotesOfBothEnvironmentsAreListedOncePerEnvironmentInTheOrderFirstMet) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    p.demo.Exec("update nfce_notaeletronica set ambiente = 'HOMOLOGACAO' where chaveEletronica = '" + autorizadas[0] + "'");
    // a key listed in either environment is present
    p.qor.AdicionarNota(NaNuvem(autorizadas[1], "snAutorizada", "taHomologacao"));
    auto servico = Servico(p);
    EXPECT_EQ(servico->ConsultarPendentes(), static_cast<int32_t>(autorizadas.size()) - 1);
    std::vector<std::string> listagens;
    for (const auto& r : p.qor.Requisicoes())
        if (r.method == "GET" && plat::EndsWith(r.DecodedPath(), "/nfce")) listagens.push_back(r.Header("ambiente"));
    EXPECT_EQ(listagens, (std::vector<std::string>{"taHomologacao", "taProducao"}));
    EXPECT_TRUE(p.Logou("1 notas encontradas no QOR (ambiente HOMOLOGACAO)."));
    EXPECT_TRUE(p.Logou("0 notas encontradas no QOR (ambiente PRODUCAO)."));
}

TEST(ImportarNotasQor, APreparationFailureEndsTheRunAndKeepsTheNotes) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    auto servico = Servico(p);
    servico->Executar();
    EXPECT_EQ(p.Log(), "Processamento concluído.\n");

    servico->ConsultarPendentes();
    const std::size_t notas = servico->Notas().size();
    ASSERT_GT(notas, 0u);
    servico->IdEmpresa("00000000-0000-0000-0000-000000000000");
    p.log.clear();
    servico->Executar();
    ASSERT_GE(p.log.size(), 2u);
    EXPECT_EQ(p.log[p.log.size() - 2],
              "Erro ao consultar empresa/certificado no QOR: Empresa não encontrada localmente em velquarine_empresa.");
    EXPECT_EQ(p.log.back(), plat::Format("0 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 0 com erro, %d não "
                                         "tentada(s).",
                                         static_cast<int>(notas)));
    EXPECT_EQ(servico->Notas().size(), notas);
    EXPECT_EQ(tempo.sleeper->Calls(), 0);

    // the adapter held stays when handed again
    auto emissor = std::make_unique<TZarpelComponentsEmissorIbira>();
    TZarpelComponentsEmissorIbira* bruto = emissor.get();
    servico->Emissor(std::move(emissor));
    servico->Emissor(std::unique_ptr<TZarpelComponentsEmissorIbira>(bruto));
    EXPECT_EQ(servico->Emissor(), bruto);
}

TEST(ImportarNotasQor, TheAuthorisedContingencyNotesOfThePeriodByTheOperationNoWindowCalls) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> contingencia =
        p.ChavesOnde("situacao = 'AUTORIZADA' and coalesce(chaveContingencia, '') <> ''");
    ASSERT_FALSE(contingencia.empty());
    Servico(p)->ImportarNotasLocais();
    EXPECT_TRUE(p.Logou(plat::Format("%d notas encontradas em nfce_notaeletronica;", static_cast<int>(contingencia.size()))))
        << p.Log();
    EXPECT_EQ(p.qor.Notas().size(), contingencia.size());
    for (const std::string& chave : contingencia) EXPECT_TRUE(p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", chave));
}

TEST(ImportarNotasQor, ANoteSignedWithLineBreaksIsUploadedAsStoredAndStillVerifies) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const demo::Company& empresa = demo::Companies()[0];
    const std::string chave = GerarChaveAcesso(empresa.cUF, plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 10),
                                               empresa.cnpj, 65, 1, 9101, 1, 23456789);
    const std::string protNFe = "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFCE_PL_009_V400</verAplic>"
                                "<chNFe>" + chave + "</chNFe><dhRecbto>2026-03-10T14:30:02-03:00</dhRecbto>"
                                "<nProt>135260000000777</nProt><digVal>x</digVal><cStat>100</cStat>"
                                "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
    const std::string envelope = p.EnvelopeComQuebras(chave, 9101, protNFe);
    // stored as the local issuing product stores it
    auto dao = p.controller->DAO()->IdEmpresa(ProgramaPassos::IdEmpresa());
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(ProgramaPassos::IdEmpresa())
        .ChaveEletronica(chave)
        .NumeroRP("9101")
        .Serie("1")
        .NumeroNota(9101)
        .DataEmissao(plat::EncodeDateTime(DemoProgram::kYear, DemoProgram::kMonth, 10, 14, 30, 0, 0))
        .Situacao(snAutorizada)
        .Status(100);
    dao->NotaEletronica()->Inserir(nota);
    dao->NotaEletronicaContent()->Salvar(nota, chave, envelope);

    auto servico = Servico(p);
    servico->ConsultarPendentes();
    servico->Executar();
    const auto naNuvem = p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", chave);
    ASSERT_TRUE(naNuvem) << p.Log();
    EXPECT_NE(naNuvem->xml.find("Volte sempre!\n  Padaria"), std::string::npos);
    std::string verificacao;
    EXPECT_TRUE(p.XmlsecVerifica(naNuvem->xml, &verificacao)) << verificacao;
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());
}

// An authorised note's XML is read once, by the one rule of the encodings, and uploaded as the
// notes collection reads it (UTF-8 behind the UTF-8 declaration), whether it is stored or only
// in its sending file: from ISO-8859-1 under its declaration, from UTF-16 without a mark, or
// from UTF-8 under a UTF-16 declaration (what programs of another platform store), the cloud
// gets the note as it was signed, its accents whole, and it verifies.
TEST(ImportarNotasQor, ANoteIsUploadedAsTheCollectionReadsItStoredOrFromItsSendingFile) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const struct {
        const char* nome;
        bool guardado;  // in the local base; otherwise only in its sending file
        std::function<std::string(const std::string&)> bytes;  // of the envelope (UTF-8, no declaration)
    } casos[] = {
        {"a file in ISO-8859-1 under its declaration", false,
         [&](const std::string& xml) { return latin1 + plat::Utf8ToAnsi(xml); }},
        {"a file in UTF-16 little-endian without a byte-order mark", false,
         [&](const std::string& xml) {
             return fakes::Codificado("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + xml, "UTF-16LE");
         }},
        {"stored in ISO-8859-1 under its declaration", true,
         [&](const std::string& xml) { return latin1 + plat::Utf8ToAnsi(xml); }},
        {"stored in UTF-8 under a utf-16 declaration", true,
         [&](const std::string& xml) { return "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + xml; }},
        // what a program appended after the note, in its own encoding, changes nothing of it
        {"a file in UTF-8 followed by a comment in Latin-1", false,
         [&](const std::string& xml) {
             return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml + "\r\n<!-- gravado \xE0s 10h -->\r\n";
         }},
        {"stored in UTF-8 followed by a comment in Latin-1", true,
         [&](const std::string& xml) {
             return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml + "\r\n<!-- gravado \xE0s 10h -->\r\n";
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
        ProgramaPassos p;
        const std::vector<std::string> autorizadas = Autorizadas(p);
        const std::string chave = autorizadas[0];
        std::string envelope = p.demo.StoredXml(chave);
        envelope.erase(0, envelope.find("<nfeProc"));
        ASSERT_NE(envelope.find("\xC3"), std::string::npos) << "the note holds accented letters";
        if (c.guardado) {
            GravarConteudo(p, chave, c.bytes(envelope));
        } else {
            const std::string arquivo = p.demo.folder.Path() + "envio.xml";
            plat::WriteFileAtomic(arquivo, c.bytes(envelope));
            GravarConteudo(p, chave, "   ");
            p.demo.Exec("update nfce_notaeletronica set pathXmlEnvio = '" + arquivo + "' where chaveEletronica = '" +
                        chave + "'");
        }
        for (std::size_t i = 1; i < autorizadas.size(); ++i) p.qor.AdicionarNota(NaNuvem(autorizadas[i], "snAutorizada"));

        auto servico = Servico(p);
        ASSERT_EQ(servico->ConsultarPendentes(), 1);
        servico->Executar();
        EXPECT_TRUE(p.Logou("  XML local já tem protocolo de autorização; usando sem consultar a SEFAZ.")) << p.Log();
        const auto naNuvem = p.qor.Nota(ProgramaPassos::IdEmpresa(), "taProducao", chave);
        ASSERT_TRUE(naNuvem) << p.Log();
        EXPECT_EQ(naNuvem->xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envelope);
        std::string verificacao;
        EXPECT_TRUE(p.XmlsecVerifica(naNuvem->xml, &verificacao)) << verificacao;
    }
}

// An authorised note whose XML is only in its sending file, and that cannot be read: the note's
// line in the log names the file with the reason, the XML layer's refusal and the reader's alike
// (the emitter keeps the load's failure and raises it at the consult). The same XML stored in
// the database names no file: it has none.
TEST(ImportarNotasQor, ANoteReadFromItsSendingFileThatCannotBeReadIsRefusedNamingTheFile) {
    const TempoManual tempo(plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0));
    ProgramaPassos p;
    const std::vector<std::string> autorizadas = Autorizadas(p);
    const std::string chave = autorizadas[0];
    const std::string nfe = NFe(p.demo.StoredXml(chave));
    const std::string arquivo = p.demo.folder.Path() + "envio.xml";
    p.demo.Exec("update nfce_notaeletronica set pathXmlEnvio = '" + arquivo + "' where chaveEletronica = '" + chave + "'");
    for (std::size_t i = 1; i < autorizadas.size(); ++i) p.qor.AdicionarNota(NaNuvem(autorizadas[i], "snAutorizada"));
    const auto executar = [&] {
        p.log.clear();
        auto servico = Servico(p);
        ASSERT_EQ(servico->ConsultarPendentes(), 1);
        servico->Executar();
    };
    for (const testing_app::XmlRecusado& c : testing_app::XmlsRecusados()) {
        SCOPED_TRACE(c.oque);
        // only the sending file holds it
        plat::WriteFileAtomic(arquivo, c.conteudo(nfe));
        GravarConteudo(p, chave, "   ");
        executar();
        EXPECT_TRUE(p.Logou("Erro ao processar nota " + chave + ": " + c.Recusa(arquivo))) << p.Log();

        // stored
        GravarConteudo(p, chave, c.conteudo(nfe));
        executar();
        EXPECT_TRUE(p.Logou("Erro ao processar nota " + chave + ": " + c.motivo)) << p.Log();
        EXPECT_FALSE(p.Logou(arquivo)) << p.Log();
    }
    EXPECT_EQ(Importacoes(p), 0);
}

// What steps 3 and 4 send to SQL Server for one note, as a connection that runs nothing records
// it, against the loopback cloud service: each note's writes in one transaction (step 4 asking
// for its key again there), and what a failure in it leaves.
#include <gtest/gtest.h>

#include "app/controller.h"
#include "core/program_folder.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/importar_notas_qor/importar_notas_qor.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "app/services/sincronizar_cloud_local/sincronizar_cloud_local.h"
#include "cloudclient/client_auth.h"
#include "fakes/error_message.h"
#include "fakes/qor_cloud.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/db/recording.h"
#include "platform/text.h"
#include "roteiro_sql.h"
#include "sefaz/componente_support.h"

namespace {

using Lines = std::vector<std::string>;
using plat::db::Value;
using testing_app::Roteiro;

// Builds a minimal nfeProc around a key, which appears both in the infNFe Id after "NFe" and in
// protNFe's chNFe, with cStat 100 and tpAmb 1. The test can then hand the services an authorised
// production envelope for any key it derives.
std::string Envelope(const std::string& chave) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + chave +
           "\"><ide><tpAmb>1</tpAmb></ide></infNFe></NFe><protNFe><infProt><chNFe>" + chave +
           "</chNFe><cStat>100</cStat><nProt>1</nProt></infProt></protNFe></nfeProc>";
}

// Before each test, the fixture sets up a program folder whose cloud points at the loopback fake,
// places the company's certificate, and opens a recording connection wired into the controller.
class PassosNuvemSqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The config's cloud address is the fake's base URL, so every cloud call made by the
        // services under test reaches qor.
        programa.Config(R"({"VelquarineCloud": ")" + qor.BaseUrl() + "\"}");
        TVelquarineClientAuth::ClearTokenCache();
        TZarpelModeloEmpresa e;
        e.NumDocumento(fakes::TestPki::kCompanyCnpj);
        // The pfx of the test company is written where CaminhoCertificado places it for the test
        // CNPJ, after its folder is created, and readable by the owner only.
        plat::ForceDirectories(plat::ExtractFileDir(CaminhoCertificado(e)));
        plat::WriteFileAtomic(CaminhoCertificado(e), plat::ReadFileBytes(fakes::TestPki::Shared().Company().pfx),
                              plat::FileAccess::OwnerOnly);
        // Every statement the services send goes to the recording connection, which answers them
        // in order from the queued Respond calls instead of a server.
        controller->Components()->Connection(TZarpelComponentsConnection::New(db));
        db->Open();
        // A manual sleeper replaces real waiting while the test runs, and TearDown clears it
        // again.
        plat::SetSleeper(std::make_shared<plat::ManualSleeper>());
    }
    void TearDown() override { plat::SetSleeper(nullptr); }

    testing_app::ProgramFolder programa;
    fakes::QorCloud qor;
    std::shared_ptr<plat::db::RecordingConnection> db = plat::db::RecordingConnection::New();
    std::shared_ptr<IZarpelController> controller = TZarpelController::New();
    // The key is taken from the XML of note number 321, so it has the form the services expect.
    const std::string chave = app::servicos::ChaveDoXml(comptest::NotaComNumero(321));
};

}  // namespace

TEST_F(PassosNuvemSqlServer, Step3RemovesTheDeadMessagesInOneTransaction) {
    auto servico = controller->Service()->ImportarNotasQor();
    servico->IdEmpresa("emp")->DataInicio(plat::EncodeDate(2024, 5, 1))->DataFim(plat::EncodeDate(2024, 5, 31));
    // Queues the answers in the order the statements are sent: the pending row, the company, the
    // base64 content, the dead-message count, and then a delete that either fails or removes one
    // row.
    auto executar = [&](bool falhar) {
        db->ClearRecording();
        db->Respond({{"idEmpresa", "rp", "serie", "numeroNota", "dataEmissao", "valorTotal", "chaveEletronica", "situacao",
                      "ambiente", "chaveContingencia", "pathXml", "pathXmlEnvio"},
                     {{"emp", "321", "1", 321.0, Value::Date(plat::EncodeDate(2024, 5, 20)), 10.0, chave, "AUTORIZADA",
                       "PRODUCAO", "", "", ""}}});
        // Exactly one pending note must be found before Executar runs, or the rest of the queued
        // answers would be misaligned.
        ASSERT_EQ(servico->ConsultarPendentes(), 1);
        db->Respond(testing_app::EmpresaDeTeste());
        // The stored content is the envelope in base64, split into lines of 76 characters.
        db->Respond({{"xmlContent64"}, {{plat::Base64EncodeLines(Envelope(chave), 76)}}});
        db->Respond({{"Qtde"}, {{1}}});
        if (falhar)
            db->RespondError(plat::db::EDatabaseError("tempo esgotado"));
        else
            db->RespondRowsAffected(1);
        servico->Executar();
    };
    // This prefix is shared by both runs; only the closing Rollback or Commit differs.
    const Lines inicio = {"Open: select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,",
                          "Open: select id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF, CscHomId, CscHomCodigo,",
                          "Open: select xmlContent64 from nfce_notaeletronica_content", "StartTransaction",
                          "Open: select count(*) as Qtde from nfce_mensagemcloud_morta",
                          "ExecSQL: delete from nfce_mensagemcloud_morta"};
    // A failing delete undoes the transaction, yet the note has already reached the cloud, as the
    // check on qor.Notas shows.
    executar(true);
    Lines esperado = inicio;
    esperado.push_back("Rollback");
    EXPECT_EQ(Roteiro(*db), esperado);
    EXPECT_FALSE(db->InTransaction());
    ASSERT_EQ(qor.Notas().size(), 1u);
    // as the notes collection reads it: behind the UTF-8 declaration
    EXPECT_EQ(qor.Notas()[0].xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope(chave));

    // the next run finds the note in the cloud and removes its message
    executar(false);
    esperado = inicio;
    esperado.push_back("Commit");
    EXPECT_EQ(Roteiro(*db), esperado);
    // No answer is left queued, so every expected statement was actually sent.
    EXPECT_EQ(db->PendingResponses(), 0u);
}

// The key is asked for again inside the transaction, just before the row, with the same text
// (no lock hints): a note recorded while the cloud was asked is neither inserted nor merged, and
// is counted as already local.
TEST_F(PassosNuvemSqlServer, Step4AsksForTheKeyAgainAndWritesTheRowAndTheContentInOneTransaction) {
    // The note is placed in the fake cloud so that step 4 has something to bring down for the key.
    fakes::NotaNuvem nota;
    nota.idEmpresa = "emp";
    nota.nota = {{"RP", "321"},       {"numeroNota", 321},       {"serie", "1"},
                 {"situacao", "snAutorizada"}, {"chaveEletronica", chave}, {"dataEmissao", "2024-05-20T10:00:00"}};
    nota.xml = Envelope(chave);
    qor.AdicionarNota(nota);
    const std::string controle = fakes::NewScratchFolder("controle");
    // The control folder is a scratch folder for this test and is reset to an empty path at its
    // end.
    TZarpelControleConsultasCloud::DefinirPasta(controle);
    const std::string pasta = TZarpelResources::PathXmlNFCe("emp");
    std::vector<std::string> log;
    controller->Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });
    enum class Caso { Falha, Grava, JaExiste };
    // The first empty Achou answers the check made before the transaction. In JaExiste the second
    // check finds the row; otherwise it finds nothing, the insert affects one row, and the merge
    // either fails or affects one row.
    auto executar = [&](Caso caso) {
        db->ClearRecording();
        log.clear();
        db->Respond(plat::db::ResultSetData{{"Achou"}, {}});
        if (caso == Caso::JaExiste) {
            db->Respond({{"Achou"}, {{1}}});
        } else {
            db->Respond(plat::db::ResultSetData{{"Achou"}, {}});
            db->RespondRowsAffected(1);
            if (caso == Caso::Falha)
                db->RespondError(plat::db::EDatabaseError("sem espaço"));
            else
                db->RespondRowsAffected(1);
        }
        controller->Service()->SincronizarCloudLocal()->IdEmpresa("emp")->Ambiente(taProducao)->TextoChaves(chave)->Executar();
    };
    const Lines inicio = {"Open: select top 1 1 as Achou from nfce_notaeletronica", "StartTransaction",
                          "Open: select top 1 1 as Achou from nfce_notaeletronica"};
    const Lines escrita = {"ExecSQL: insert into nfce_notaeletronica (",
                           "ExecSQL: MERGE INTO nfce_notaeletronica_content AS target"};
    // The merge's error leaves Executar and carries its message.
    EXPECT_EQ(fakes::MessageOf([&] { executar(Caso::Falha); }), "sem espaço");
    Lines esperado = inicio;
    esperado.insert(esperado.end(), escrita.begin(), escrita.end());
    esperado.push_back("Rollback");
    EXPECT_EQ(Roteiro(*db), esperado);
    // A rolled-back note leaves no XML file in the company's folder.
    EXPECT_TRUE(plat::ListFiles(pasta).empty());

    executar(Caso::JaExiste);
    esperado = inicio;
    esperado.push_back("Commit");
    EXPECT_EQ(Roteiro(*db), esperado);
    // The check inside the transaction reuses the exact text of the first one, bound to the same
    // key.
    EXPECT_EQ(db->Statements()[1].text, db->Statements()[0].text);
    EXPECT_EQ(db->Statements()[1].ParamNamed("chaveEletronica").value, Value(chave));
    EXPECT_TRUE(plat::ListFiles(pasta).empty());
    EXPECT_EQ(log[log.size() - 3], "  Já existe na base local. Nada a fazer.");
    EXPECT_EQ(log.back(), "1 chave(s): 0 gravada(s), 1 já na base local, 0 não trazida(s), 0 com erro.");

    executar(Caso::Grava);
    esperado = inicio;
    esperado.insert(esperado.end(), escrita.begin(), escrita.end());
    esperado.push_back("Commit");
    EXPECT_EQ(Roteiro(*db), esperado);
    // The file name joins serie 1, rp 321, numero 321 and the key, followed by -nfe.xml.
    EXPECT_EQ(plat::ListFiles(pasta), (std::vector<std::string>{"serie_1_rp_321_numero_321_chave_" + chave + "-nfe.xml"}));
    // None of the statements sent in this run carries a lock hint.
    for (const auto& st : db->Statements()) EXPECT_FALSE(plat::ContainsText(st.text, "lock")) << st.text;
    TZarpelControleConsultasCloud::DefinirPasta("");
}

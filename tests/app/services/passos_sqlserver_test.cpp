// What steps 1 and 2 send to SQL Server for one note, as a connection that runs nothing
// records it: the note's statements inside one transaction (step 2 asking for its key again
// there), the outbox message under a savepoint, and what a failure at each point leaves (the
// loopback tax authority answers).
#include <gtest/gtest.h>

#include "app/controller.h"
#include "core/program_folder.h"
#include "app/schemas.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/importar_notas_erp/importar_notas_erp.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"
#include "platform/base64.h"
#include "platform/db/recording.h"
#include "platform/text.h"
#include "roteiro_sql.h"
#include "sefaz/componente_support.h"

namespace {

using Lines = std::vector<std::string>;
using plat::db::Value;
using testing_app::EmpresaDeTeste;
using testing_app::Roteiro;

class PassosSqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        programa.Config("{}");
        plat::WriteFileAtomic(programa / "IbiraNFeServicos.ini", sefaz.SecaoTabelaServicos("SP", 'H'));
        TZarpelResourcesEsquemas::Config();
        TZarpelModeloEmpresa e;
        e.NumDocumento(fakes::TestPki::kCompanyCnpj);
        plat::ForceDirectories(plat::ExtractFileDir(CaminhoCertificado(e)));
        plat::WriteFileAtomic(CaminhoCertificado(e), plat::ReadFileBytes(fakes::TestPki::Shared().Company().pfx),
                              plat::FileAccess::OwnerOnly);
        controller->Components()->Connection(TZarpelComponentsConnection::New(db));
        db->Open();
    }

    testing_app::ProgramFolder programa;
    fakes::SefazAutorizadora sefaz;
    std::shared_ptr<plat::db::RecordingConnection> db = plat::db::RecordingConnection::New();
    std::shared_ptr<IZarpelController> controller = TZarpelController::New();
};

}  // namespace

TEST_F(PassosSqlServer, Step1WritesEachNoteInOneTransactionWithTheOutboxUnderASavepoint) {
    // issued offline under its own key; its row keeps the key first tried online
    const std::string xml = comptest::Assinar(&sefaz, comptest::NotaContingencia());
    const std::string contingencia = app::servicos::ChaveDoXml(xml);
    const std::string online = app::servicos::ChaveDoXml(comptest::NotaComNumero(123));
    ASSERT_NE(online, contingencia);
    auto servico = controller->Service()->TransmitirContingencia();
    servico->IdEmpresa("emp")->Ambiente(taHomologacao)->DataInicio(plat::EncodeDate(2024, 5, 1))->DataFim(plat::EncodeDate(2024, 5, 31));
    auto executar = [&](const std::function<void()>& respostasDaTransacao) {
        db->ClearRecording();
        db->Respond({{"idEmpresa", "rp", "serie", "numeroNota", "dataEmissao", "valorTotal", "chaveEletronica", "situacao",
                      "ambiente", "chaveContingencia", "pathXml", "pathXmlEnvio", "pathXmlContingencia", "protocolo"},
                     {{"emp", "123", "1", 123.0, Value::Date(plat::EncodeDate(2024, 5, 20)), 10.0, online,
                       "CONTINGENCIA", "HOMOLOGACAO", contingencia, "", "", "", ""}}});
        db->Respond(EmpresaDeTeste());
        db->Respond({{"xmlContent64"}, {{plat::Base64EncodeLines(xml, 76)}}});
        respostasDaTransacao();
        servico->Executar();
    };
    const Lines inicio = {"Open: select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,",
                          "Open: select id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF, CscHomId, CscHomCodigo,",
                          "Open: select xmlContent64 from nfce_notaeletronica_content", "StartTransaction",
                          "ExecSQL: update nfce_notaeletronica", "ExecSQL: MERGE INTO nfce_notaeletronica_content AS target",
                          "ExecSQL: save transaction integracao_qor", "ExecSQL: insert into nfce_mensagemcloud ("};

    // the table's dead message of the note, named by the note's row key
    const plat::db::ResultSetData mortaDaNota = {{"Id", "Mensagem"},
                                                 {{"{D1}", R"({"chaveEletronica":")" + online + R"("})"}}};

    // the outbox fails: its savepoint is rolled back and the note committed without it
    executar([&] {
        db->RespondRowsAffected(1).RespondRowsAffected(1).RespondRowsAffected(0);
        db->RespondError(plat::db::EDatabaseError("violação de chave primária"));
        db->RespondRowsAffected(0);  // rollback transaction
        db->Respond(mortaDaNota).Respond({{"Qtde"}, {{1}}}).RespondRowsAffected(1);
        db->Respond(plat::db::ResultSetData{{"Id", "Mensagem"}, {}});  // no cloud dead message: nothing more asked
    });
    Lines esperado = inicio;
    esperado.insert(esperado.end(), {"ExecSQL: rollback transaction integracao_qor",
                                     "Open: select Id, Mensagem from nfce_mensagem_morta",
                                     "Open: select count(*) as Qtde from nfce_mensagem_morta", "ExecSQL: delete from nfce_mensagem_morta",
                                     "Open: select Id, Mensagem from nfce_mensagemcloud_morta", "Commit"});
    EXPECT_EQ(Roteiro(*db), esperado);
    // marked under the key the authority authorised, the one the XML carries
    const auto& marcar = db->Statements()[3];
    EXPECT_EQ(marcar.ParamNamed("chaveRegistro").value, Value(online));
    EXPECT_EQ(marcar.ParamNamed("chaveAutorizada").value, Value(contingencia));
    EXPECT_EQ(db->Statements()[4].ParamNamed("chaveEletronica").value, Value(contingencia));
    EXPECT_EQ(db->PendingResponses(), 0u);

    // a dead message that cannot be removed takes the whole note back
    executar([&] {
        db->RespondRowsAffected(1).RespondRowsAffected(1).RespondRowsAffected(0).RespondRowsAffected(1);
        db->Respond(mortaDaNota).Respond({{"Qtde"}, {{1}}}).RespondError(plat::db::EDatabaseError("tempo esgotado"));
    });
    esperado = inicio;
    esperado.insert(esperado.end(), {"Open: select Id, Mensagem from nfce_mensagem_morta",
                                     "Open: select count(*) as Qtde from nfce_mensagem_morta",
                                     "ExecSQL: delete from nfce_mensagem_morta", "Rollback"});
    EXPECT_EQ(Roteiro(*db), esperado);
    EXPECT_FALSE(db->InTransaction());
}

// The key is asked for again inside the transaction, just before the row, with the same texts
// as everywhere (no lock hints: the issuer's table and its constraints are as they are); a note
// found there by then is neither inserted nor merged, and is counted as already local.
TEST_F(PassosSqlServer, Step2AsksForTheKeyAgainAndWritesTheRowAndTheContentInOneTransaction) {
    const std::string chave = app::servicos::ChaveDoXml(comptest::NotaComNumero(321));
    const std::string envelope = "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
                                 chave + "\"><ide><tpAmb>1</tpAmb></ide></infNFe></NFe><protNFe><infProt><chNFe>" + chave +
                                 "</chNFe><cStat>100</cStat><nProt>1</nProt></infProt></protNFe></nfeProc>";
    auto servico = controller->Service()->ImportarNotasERP();
    servico->IdEmpresa("emp")->Ambiente(taProducao)->BancoERP("KOVA")->DataInicio(plat::EncodeDate(2024, 5, 1))->DataFim(plat::EncodeDate(2024, 5, 31));
    std::vector<std::string> log;
    controller->Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });
    enum class Caso { Falha, Grava, JaExiste };
    auto executar = [&](Caso caso) {
        db->ClearRecording();
        log.clear();
        db->Respond(EmpresaDeTeste());
        db->Respond({{"SefazKey", "SerieNote", "NumberNote", "IssuanceDate", "ValueNote", "SefazProtocol", "Canceled", "Unused"},
                     {{chave, "1", 321.0, Value::Date(plat::EncodeDate(2024, 5, 20)), 10.0, "1", 0, 0}}});
        db->Respond({{"Xml"}, {{envelope}}});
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
        servico->Executar();
        EXPECT_EQ(db->PendingResponses(), 0u);
    };
    const Lines inicio = {"Open: select id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF, CscHomId, CscHomCodigo,",
                          "Open: select c.SefazKey,", "Open: select top 1 Xml from [KOVA].dbo.SaleCustody", "StartTransaction",
                          "Open: select top 1 1 as Achou from nfce_notaeletronica"};
    const Lines escrita = {"ExecSQL: insert into nfce_notaeletronica (",
                           "ExecSQL: MERGE INTO nfce_notaeletronica_content AS target"};
    const std::string pasta = TZarpelResources::PathXmlNFCe("emp");

    executar(Caso::Falha);
    Lines esperado = inicio;
    esperado.insert(esperado.end(), escrita.begin(), escrita.end());
    esperado.push_back("Rollback");
    EXPECT_EQ(Roteiro(*db), esperado);
    EXPECT_TRUE(plat::ListFiles(pasta).empty());

    executar(Caso::JaExiste);
    esperado = inicio;
    esperado.push_back("Commit");
    EXPECT_EQ(Roteiro(*db), esperado);
    const auto& existe = db->Statements()[3];
    EXPECT_EQ(existe.text, "select top 1 1 as Achou from nfce_notaeletronica\nwhere idEmpresa = :idEmpresa\n"
                           "  and chaveEletronica = :chaveEletronica");
    EXPECT_EQ(existe.ParamNamed("idEmpresa").value, Value("emp"));
    EXPECT_EQ(existe.ParamNamed("chaveEletronica").value, Value(chave));
    EXPECT_TRUE(plat::ListFiles(pasta).empty());
    EXPECT_EQ(log.back(), "0 nota(s) gravada(s) na base local, 1 já na base local, 0 ignorada(s), 0 com erro.");
    EXPECT_EQ(log[log.size() - 3], "  Já existe na base local. Nada a fazer.");

    executar(Caso::Grava);
    esperado = inicio;
    esperado.insert(esperado.end(), escrita.begin(), escrita.end());
    esperado.push_back("Commit");
    EXPECT_EQ(Roteiro(*db), esperado);
    EXPECT_EQ(plat::ListFiles(pasta).size(), 1u);
    EXPECT_EQ(log.back(), "1 nota(s) gravada(s) na base local, 0 já na base local, 0 ignorada(s), 0 com erro.");
    // the note's statements as the other steps send them: no lock hint
    for (std::size_t i = 3; i < db->Statements().size(); ++i)
        EXPECT_FALSE(plat::ContainsText(db->Statements()[i].text, "lock")) << db->Statements()[i].text;
}

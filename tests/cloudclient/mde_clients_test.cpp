// The recipient-document clients against the loopback service: manifests, the note
// listing's filters and packet, the history filters, conferences built from notes, the
// attachment's id, the batch processes under the NFS-e environment, and the files saved
// and opened through the opener the caller gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud_support.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;
using Nota = vq::TVelquarineModeloNotaEletronica;

namespace {
// Path prefix of every recipient-document request for the test company.
const std::string kMDe = std::string("/mde/v1/empresa/") + kEmpresa;
}

// The recipient-document environment differs from the NFS-e one, so the process requests
// show which they carry.
class MDeClients : public CloudTest {
protected:
    // Only the recipient-document environment is set to production; the NFS-e one is left as the
    // fixture has it, and ProcessesStartUnderTheNFSeEnvironment depends on that.
    MDeClients() {
        client.AmbienteMDe(TVQAmbiente::taProducao);
        client.GetToken();
    }
    TVelquarineClientMDe& MDe() { return client.MDe(); }
};

TEST_F(MDeClients, ManifestsSetTheModelAndEscapeTheJustification) {
    service.Roteirizar({"", "", {200, R"({"RP": "1", "modelo": "meNFSe"})"}});
    // The justification holds quotes and a UTF-8 letter; parsing the body back to the same text
    // shows it was escaped.
    const Nota n = MDe().Distribuicao().Desconhecimento(kChave, "N\xC3\xA3o \"comprei\"");
    const auto corpo = nlohmann::json::parse(Last().body);
    EXPECT_EQ(corpo["tipo"], "smDesconhecimento");
    EXPECT_EQ(corpo["justificativa"], "N\xC3\xA3o \"comprei\"");
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    // The service answered meNFSe, yet the manifest's result carries meNFe, so the client sets the
    // model itself.
    EXPECT_EQ(n.modelo(), vq::TVQModeloEmissao::meNFe);
    // A consultation keeps the model the service gives.
    service.Roteirizar({"", "", {200, R"({"RP": "1", "modelo": "meNFSe"})"}});
    EXPECT_EQ(MDe().NotaEletronica().Consultar(kChave).modelo(), vq::TVQModeloEmissao::meNFSe);
}

TEST_F(MDeClients, NoteListingFiltersAndItsPacket) {
    service.Roteirizar({"", "", {200, R"([{"RP": "1", "situacao": "snAutorizada", "manifesto": {"tipo": "smCiencia"}}])"}});
    // smCiencia is added twice but sent once, in first-added order: smCiencia,smConfirmacao.
    const std::string pacote = MDe()
                                   .NotaEletronica()
                                   .NomeEmitente("Ind\xC3\xBAstria & Cia")
                                   .Integrado(false)
                                   .AddSituacaoManifesto(vq::TVQSituacaoManifesto::smCiencia)
                                   .AddSituacaoManifesto(vq::TVQSituacaoManifesto::smConfirmacao)
                                   .AddSituacaoManifesto(vq::TVQSituacaoManifesto::smCiencia)
                                   .ListOle();
    EXPECT_EQ(Last().QueryParam("nomeEmitente"), "Ind\xC3\xBAstria & Cia");
    EXPECT_EQ(Last().QueryParam("integrado"), "false");
    EXPECT_EQ(Last().QueryParam("manifestoTipo"), "smCiencia,smConfirmacao");
    // The packet flattens the nested manifesto.tipo into a situacaoManifesto column.
    const auto tabela = plat::MemoryTable::FromDataPacket(pacote);
    ASSERT_EQ(tabela.RowCount(), 1);
    EXPECT_EQ(std::get<std::string>(tabela.Get(0, "situacao")), "snAutorizada");
    EXPECT_EQ(std::get<std::string>(tabela.Get(0, "situacaoManifesto")), "smCiencia");
    // The filters went with that listing.
    service.Roteirizar({"", "", {200, "[]"}});
    MDe().NotaEletronica().List();
    // With no filters set the request has no query, so the previous listing's filters were
    // cleared.
    EXPECT_EQ(Last().query, "");
}

TEST_F(MDeClients, HistoryFiltersAndTheirReset) {
    service.Roteirizar({"", "", {200, R"([{"id": "h1", "tipo": "tcdUltimoNSU", "status": 138}])"}});
    // None of these settings reaches the query of HistoricoDistribuicao, and afterwards Page reads
    // 1 again, so the call resets the filters.
    const auto lista = MDe().HistoricoConsulta().Page(3).Limit(5).Status(0).Valor(" ").HistoricoDistribuicao();
    EXPECT_EQ(Last().query, "");
    ASSERT_EQ(lista.Count(), 1);
    EXPECT_EQ(lista[0].status(), 138);
    EXPECT_EQ(MDe().HistoricoConsulta().Page(), 1);
    service.Roteirizar({"", "", {200, "[]"}});
    MDe().HistoricoConsulta().Status(138).DataInicio(plat::EncodeDate(2024, 3, 5)).HistoricoDistribuicaoOle();
    // Only the filters that were set are sent, and the date goes as yyyy-mm-dd.
    EXPECT_EQ(Last().query, "dataInicio=2024-03-05&status=138");
}

TEST_F(MDeClients, ConferenceFromANoteTakesEachItemsOwnCheck) {
    Nota nota;
    nota.chaveEletronica(kChave).conferencia().observacao("Recebido");
    auto& item = nota.itens().Add();
    // 3.5 as Currency arrives as the JSON number 3.5; each item's own conference fields sit at
    // item level in the body, beside its numeroItem.
    item.numeroItem(2).conferencia().quantidadeConferida(plat::Currency::FromDouble(3.5)).unidadeConferida("CX");
    service.Roteirizar({"", "", {200, ""}});
    MDe().NotaEletronica().Conferencia(nota);
    EXPECT_EQ(Last().path, kMDe + "/notaEletronica/" + kChave + "/conferencia");
    const auto corpo = nlohmann::json::parse(Last().body);
    EXPECT_EQ(corpo["observacao"], "Recebido");
    ASSERT_EQ(corpo["itens"].size(), 1u);
    EXPECT_EQ(corpo["itens"][0]["numeroItem"], 2);
    EXPECT_EQ(corpo["itens"][0]["quantidadeConferida"], 3.5);
    EXPECT_EQ(corpo["itens"][0]["unidadeConferida"], "CX");
}

TEST_F(MDeClients, AttachmentTakesTheIdTheServiceGave) {
    vq::TVelquarineModeloAnexo anexo;
    anexo.descricao("foto").formato("png");
    // The answer carries a different descricao, which must not overwrite the local one.
    service.Roteirizar({"", "", {201, R"({"_id": "65f0a1", "descricao": "outra"})"}});
    MDe().NotaEletronicaAnexo().Inserir(kChave, 3, anexo);
    EXPECT_EQ(anexo._id(), "65f0a1");
    EXPECT_EQ(anexo.descricao(), "foto");  // only the id is taken
    EXPECT_EQ(Last().path, kMDe + "/notaEletronica/" + kChave + "/itemNotaFiscal/3/anexo");
    // An answer without the id is an error; the attachment keeps what it had.
    service.Roteirizar({"", "", {201, "{}"}});
    EXPECT_THROW(MDe().NotaEletronicaAnexo().Inserir(kChave, 3, anexo), ERestInvalidResponseException);
    EXPECT_EQ(anexo._id(), "65f0a1");
}

TEST_F(MDeClients, IntegrationSendsTheKeysOnceAndNothingWithoutThem) {
    const std::size_t antes = service.Requisicoes().size();
    // With no keys added, Integrar sends nothing.
    MDe().NotaEletronica().Integrar(true);
    EXPECT_EQ(service.Requisicoes().size(), antes);
    service.RoteirizarErro("", "", 500, "falhou");
    // k1 is added twice but sent once, and the 500 answer throws ERestStatusException.
    EXPECT_THROW(MDe().NotaEletronica().AddChaveEletronica("k1").AddChaveEletronica("k1").Integrar(false),
                 ERestStatusException);
    EXPECT_EQ(Last().body, R"({"integrado":false,"chavesEletronicas":["k1"]})");
    MDe().NotaEletronica().Integrar(true);  // emptied by the failed one
    // Only the failed request was ever sent, so the keys were cleared even though it failed.
    EXPECT_EQ(service.Requisicoes().size(), antes + 1);
}

TEST_F(MDeClients, ProcessesStartUnderTheNFSeEnvironment) {
    service.Roteirizar({"", "", {200, ""}});
    // Although the fixture set production for recipient documents, the process carries
    // taHomologacao; with false, no reprocessar header goes out, and both dates are written
    // without a time.
    MDe().Processo().GerarLoteXML(plat::EncodeDate(2024, 3, 1), plat::EncodeDate(2024, 3, 31), false);
    EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
    EXPECT_FALSE(Last().HasHeader("reprocessar"));
    EXPECT_EQ(Last().body, R"({"tipo":"ptDownloadXML","situacao":"psEmAberto","dataInicio":"2024-03-01","dataFim":"2024-03-31"})");

    // The listing into the caller's table: its columns and rows replaced.
    plat::MemoryTable tabela;
    // This old column must disappear: Listar replaces the table's columns with its own and shows
    // enumerations as descriptions.
    tabela.AddColumn("velha", plat::ColumnType::Text, 5);
    service.Roteirizar({"", "", {200, R"([{"id": "p1", "tipo": "ptEnvioEmail", "situacao": "psConcluido"}])"}});
    // Listar with 0 and 0 sends no query string.
    MDe().Processo().Listar(0, 0, tabela);
    EXPECT_EQ(Last().query, "");
    ASSERT_EQ(tabela.RowCount(), 1);
    EXPECT_EQ(tabela.Columns()[0].name, "Id");
    EXPECT_EQ(std::get<std::string>(tabela.Get(0, "Tipo")), "Envio de Email");
    EXPECT_EQ(std::get<std::string>(tabela.Get(0, "Situacao")), "Conclu\xC3\xAD" "do");
}

TEST_F(MDeClients, FilesAreSavedWholeAndOpenedOnlyThroughTheCallersOpener) {
    testing_tmp::ScratchFolder dir;
    const std::string zip = dir / "lote.zip";
    // The explicit length 6 keeps the NUL and 0xFF bytes in the string; the saved file must match
    // byte for byte.
    const std::string bytes("PK\x03\x04\x00\xFF", 6);
    service.Roteirizar({"", "", {200, bytes, "application/zip"}});
    MDe().Processo().Downalod("p1", zip);
    EXPECT_EQ(plat::ReadFileBytes(zip), bytes);
    // The request asks for a zip through its Accept header.
    EXPECT_EQ(Last().Header("Accept"), "application/zip");

    const std::string pdf = dir / "nota.pdf";
    std::vector<std::string> abertos;
    service.Roteirizar({"", "", {200, "%PDF-1.4", "application/pdf"}});
    MDe().NotaEletronica().PDF(kChave, pdf, true);  // no opener given: nothing opens
    client.OnOpenFile([&](const std::string& f) { abertos.push_back(f); });
    service.Roteirizar({"", "", {200, "%PDF-1.4", "application/pdf"}});
    MDe().NotaEletronica().PDF(kChave, pdf, false);
    // With an opener registered but false passed, nothing opens.
    EXPECT_TRUE(abertos.empty());
    service.Roteirizar({"", "", {200, "%PDF-1.4", "application/pdf"}});
    MDe().NotaEletronica().PDF(kChave, pdf, true);
    // Only with both an opener and true is the saved path handed to the opener, once.
    EXPECT_EQ(abertos, std::vector<std::string>{pdf});
    EXPECT_EQ(plat::ReadFileBytes(pdf), "%PDF-1.4");
    // A failed download neither writes nor opens.
    service.RoteirizarErro("", "", 404, "Nota não encontrada");
    EXPECT_THROW(MDe().NotaEletronica().PDF(kChave, dir / "outra.pdf", true), ERestStatusException);
    // After the 404, no file exists and the opener count stays at 1.
    EXPECT_FALSE(plat::FileExists(dir / "outra.pdf"));
    EXPECT_EQ(abertos.size(), 1u);

    service.Roteirizar({"", "", {200, "<nfeProc>\r\n</nfeProc>", "application/xml"}});
    // The XML is both returned as text and saved, with its CRLF kept.
    EXPECT_EQ(MDe().NotaEletronica().XmlDestinatario(kChave, dir / "n.xml"), "<nfeProc>\r\n</nfeProc>");
    EXPECT_EQ(plat::ReadFileBytes(dir / "n.xml"), "<nfeProc>\r\n</nfeProc>");
}

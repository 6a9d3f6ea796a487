// The NFS-e clients against the loopback service: the cancellation's headers, the e-mail's
// own time-out, the parameters with their logo, the two downloads (raw PDF bytes, XML file
// model in JSON) and what a read gives for an answer without a JSON object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud_support.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;

namespace {
// Base of the RPS routes; a cancellation goes to this path plus the note number.
const std::string kRps = std::string("/nfse/v1/empresa/") + kEmpresa + "/rps";
}

class NFSeClients : public CloudTest {
protected:
    NFSeClients() { client.GetToken(); }
    TVelquarineClientNFSe& NFSe() { return client.NFSe(); }
};

TEST_F(NFSeClients, CancelSendsTheReasonsIdentifierAndReadsTheNote) {
    service.Roteirizar({"", "", {200, R"({"numeroNFSe": "123", "situacao": "snCancelada", "valorTotal": 10.5})"}});
    const vq::TVelquarineModeloNFSeNotaEletronica n =
        NFSe().NotaEletronica().Cancelar("123", vq::TVQMotivoCancelamento::mcDuplicidade);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.path, kRps + "/123");
    // The reason travels as the justificativa header, spelled as the enum name, alongside the
    // assincrono and action headers.
    EXPECT_EQ(r.Header("justificativa"), "mcDuplicidade");
    EXPECT_EQ(r.Header("assincrono"), "true");
    EXPECT_EQ(r.Header("action"), "cancelar");
    EXPECT_EQ(n.situacao(), vq::TVQSituacaoNota::snCancelada);
    EXPECT_EQ(n.valorTotal().ToString(), "10.5");
    // A single result read from an answer without a JSON object: the model as constructed.
    for (const char* body : {"", "OK", "[]"}) {
        service.Roteirizar({"", "", {200, body}});
        EXPECT_EQ(NFSe().NotaEletronica().Cancelar("123", vq::TVQMotivoCancelamento::mcOutros).numeroNFSe(), "") << body;
    }
}

// The e-mail waits up to 120000 ms whatever the façade's time-out; other requests keep it.
TEST_F(NFSeClients, EmailWaitsLongerThanTheFacadesTimeOut) {
    // The 300 ms façade time-out is shorter than the 1200 ms delay of both routed answers.
    client.Timeout(300);
    fakes::RespostaNuvem lenta{200, ""};
    lenta.atrasoMs = 1200;
    service.Roteirizar({"POST", "", lenta});
    // The e-mail outlasts the delay on its own fixed time-out, while the series listing below,
    // under the same delay, times out.
    EXPECT_NO_THROW(NFSe().NotaEletronica().EnviarEmail("123"));
    EXPECT_EQ(Last().body, R"({"enviarPeriodoCompleto":false,"numeroNFSe":["123"]})");
    service.Roteirizar({"GET", "", lenta});
    EXPECT_THROW(NFSe().Serie().Listar(), ERestTimeoutException);
}

TEST_F(NFSeClients, ParametersCarryTheLogoOnceAtTheEnd) {
    testing_tmp::ScratchFolder dir;
    const std::string logo = dir / "logo.png";
    plat::WriteFileAtomic(logo, std::string("\x89PNG\r\n", 6));
    vq::TVelquarineModeloNFSeParametros p;
    // " Cor " and "cor" count as the same extra, and only the first is kept, with its spaces and
    // case as given.
    p.seriePrefeitura("E1").AddExtra(" Cor ", "azul").AddExtra("cor", "verde");
    p.SetLogotipo(logo);
    service.Roteirizar({"", "", {200, ""}});
    NFSe().Parametros().Salvar(p);
    const auto corpo = nlohmann::ordered_json::parse(Last().body);
    EXPECT_EQ(corpo["extras"], nlohmann::ordered_json::parse(R"([{"chave":" Cor ","valor":"azul"}])"));
    EXPECT_EQ(corpo.back(), plat::Base64Encode(std::string("\x89PNG\r\n", 6)));
    EXPECT_EQ(std::prev(corpo.end()).key(), "logotipo");
    // The logo appears once, as the last member, base64 of the file's bytes.
    EXPECT_EQ(Last().body.find("logotipo"), Last().body.rfind("logotipo"));

    service.Roteirizar({"", "", {200, ""}});
    NFSe().Parametros().Salvar(vq::TVelquarineModeloNFSeParametros{});
    // Without SetLogotipo the body has no logotipo member at all.
    EXPECT_EQ(Last().body.find("logotipo"), std::string::npos);
}

TEST_F(NFSeClients, PdfIsTheRawBytesAndXmlTheServicesFileModel) {
    // Thirteen bytes including non-ASCII ones, so the check compares raw bytes and not text.
    const std::string pdf("%PDF-1.4\n\xE2\xE3\xCF\xD3", 13);
    service.Roteirizar({"", "", {200, pdf, "application/pdf"}});
    const vq::TPluginModeloArquivo a = NFSe().NotaEletronica().DownloadPDF("123");
    // A PDF answer carries no file name; content is the base64 of the raw body.
    EXPECT_EQ(a.fileName(), "");
    EXPECT_EQ(plat::Base64Decode(a.content()), pdf);
    EXPECT_EQ(Last().Header("Accept"), "application/pdf");

    // The XML download is answered as a JSON file model, and decode gives the base64-decoded
    // content.
    service.Roteirizar({"", "", {200, R"({"fileName": "nfse-123.xml", "content": "PE5GU2UvPg=="})"}});
    const vq::TPluginModeloArquivo x = NFSe().NotaEletronica().DownloadXML("123");
    EXPECT_EQ(x.fileName(), "nfse-123.xml");
    EXPECT_EQ(x.decode(), "<NFSe/>");
    EXPECT_EQ(Last().Header("Accept"), "application/xml");
}

TEST_F(NFSeClients, NumberingAddressesCarryTheSeriesAndTheNumber) {
    service.Roteirizar({"", "", {200, R"([{"serieRPS": "A 1", "numeroRPSVelquarine": 15, "bloqueado": true}])"}});
    const auto lista = NFSe().SerieNumeracao().Listar("A 1");
    ASSERT_EQ(lista.Count(), 1);
    EXPECT_TRUE(lista[0].bloqueado());
    // The space in the series is percent-encoded as %20 in the path.
    EXPECT_EQ(Last().path, std::string("/nfse/v1/empresa/") + kEmpresa + "/serie/A%201/numeracao");
    service.Roteirizar({"", "", {200, ""}});
    NFSe().SerieNumeracao().Excluir("A 1", 15.5);
    // The number 15.5 is written into the path as 15.5.
    EXPECT_EQ(Last().path, std::string("/nfse/v1/empresa/") + kEmpresa + "/serie/A%201/numeracao/15.5");
    // A listing answered without an array is an invalid answer, not an empty list.
    service.Roteirizar({"", "", {200, "{}"}});
    // An object where a listing expects an array throws, rather than giving an empty list.
    EXPECT_THROW(NFSe().SerieNumeracao().Listar("1"), ERestInvalidResponseException);
}

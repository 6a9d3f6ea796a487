// The PAF register clients against the loopback service: each register's environment, the
// filters that go once, the dates that always go, the file generation sent past the hooks,
// the packets' derived columns, the reads of answers without an object, and decimal values
// that keep their point under a comma locale.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fakes/error_message.h"
#include "fakes/locale_virgula.h"

using namespace cloudtest;

namespace {
// Address prefix of the test company's PAF requests, compared with the recorded paths.
const std::string kPaf = std::string("/paf/v1/empresa/") + kEmpresa;

// A Bloco Z file model for the given period. Gerar and Download check its dates before sending,
// and Download puts the type and both dates into the address, as at 223.
vq::TVelquarineModeloPAFArquivo Arquivo(plat::TDateTime inicio, plat::TDateTime fim) {
    vq::TVelquarineModeloPAFArquivo a;
    a.tipo(vq::TVQTipoArquivoPAF::taBlocoZ).dataInicio(inicio).dataFim(fim);
    return a;
}
}  // namespace

class PAFClients : public CloudTest {
protected:
    // Only the NFC-e environment is set to production. The login is done here, so that in each
    // test Last() is the request under test.
    PAFClients() {
        client.AmbienteNFCe(TVQAmbiente::taProducao);
        client.GetToken();
    }
    TVelquarineClientPAF& PAF() { return client.PAF(); }
    // Number of requests the loopback service has received. Comparing it before and after a call
    // shows the call failed before sending.
    std::size_t Sent() const { return service.Requisicoes().size(); }
};

TEST_F(PAFClients, StockAndGoodsCarryTheNFCeEnvironmentTheOthersTheNFSeOne) {
    // One queued answer for each of the three listings that follow.
    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, "[]"}});
    PAF().EstoqueE2().Listar(plat::EncodeDate(2024, 3, 5));
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    PAF().MercadoriaP2().Listar();
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    PAF().PagamentoA2().Listar();
    // The payment register takes the other environment, which stays at homologação.
    EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
}

TEST_F(PAFClients, FiltersGoWithOneListingEvenWhenItFails) {
    for (int i = 0; i < 2; ++i) service.Roteirizar({"", "", {200, "[]"}});
    // A filter set on the register goes with the next listing only. At 155 the same register lists
    // with no query.
    PAF().PagamentoA2().MeioPagamento(vq::TVQFormaPagamento::fpDinheiro).Listar();
    EXPECT_EQ(Last().query, "meioPagamento=fpDinheiro");
    PAF().PagamentoA2().Listar();
    EXPECT_EQ(Last().query, "");

    service.RoteirizarErro("", "", 500, "falhou");
    // The filters are consumed even though this listing fails with 500, as the empty query at 163
    // shows.
    EXPECT_THROW(PAF().DAVD4().NumeroDAV(" 12 ")._Id("x").Listar(), ERestStatusException);
    // The padding spaces are sent percent-encoded, not trimmed.
    EXPECT_EQ(Last().query, "numeroDAV=%2012%20&_id=x");  // texts as stored
    service.Roteirizar({"", "", {200, "[]"}});
    PAF().DAVD4().ListarOle();
    EXPECT_EQ(Last().query, "");
}

TEST_F(PAFClients, NoteNumbersAndDatesAsTheServiceReadsThem) {
    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, "[]"}});
    // An empty series is left out. At 170 a note number of zero is left out too.
    PAF().NFCeEmitidaJ1().NumeroNota(123).Serie("").Listar();
    EXPECT_EQ(Last().query, "numeroNota=123");
    PAF().NFCeEmitidaJ1().NumeroNota(0).Listar();
    EXPECT_EQ(Last().query, "");
    // The day of the D2 period's start when its end is 0; both always sent.
    PAF().DAVD2().Listar(plat::EncodeDate(2024, 3, 5), 0);
    EXPECT_EQ(Last().query, "dataDAVInicio=2024-03-05&dataDAVFim=2024-03-05");

    service.Roteirizar({"", "", {200, R"({"cnpj": "1", "totalRegistrosZ4": 7})"}});
    const std::string pacote = PAF().TotalizacaoArquivoZ9().BuscarOle();
    // With no dates given, both go as 1899-12-30, the day a zero TDateTime stands for.
    EXPECT_EQ(Last().query, "dataEmissaoInicio=1899-12-30&dataEmissaoFim=1899-12-30");
    // The packet is rebuilt into a table to check that the integer column kept its type.
    const auto tabela = plat::MemoryTable::FromDataPacket(pacote);
    ASSERT_EQ(tabela.RowCount(), 1);
    EXPECT_EQ(std::get<int32_t>(tabela.Get(0, "totalRegistrosZ4")), 7);
}

// A comma locale (as a window toolkit may set) never reaches the wire: the note number in
// the address and the decimals of a JSON body keep their point.
TEST_F(PAFClients, DecimalsKeepTheirPointUnderACommaLocale) {
    // The guard sets a comma-decimal locale for as long as it lives. Machines without one skip the
    // test.
    const fakes::LocaleComVirgula locale;
    if (!locale.Active()) GTEST_SKIP() << "no pt_BR locale definition on this machine";
    service.Roteirizar({"", "", {200, "[]"}});
    // Under this locale, formatting that followed the locale would give 1234,5.
    PAF().NFCeContingenciaJ2().NumeroNota(1234.5).Listar();
    EXPECT_EQ(Last().query, "numeroNota=1234.5");
    vq::TVelquarineModeloPAFDAVD3 item;
    item.quantidade(2.5).aliquota(18.75);
    service.Roteirizar({"", "", {200, ""}});
    PAF().DAVD3().Salvar(item);
    EXPECT_NE(Last().body.find("\"quantidade\":2.5"), std::string::npos) << Last().body;
    EXPECT_NE(Last().body.find("\"aliquota\":18.75"), std::string::npos) << Last().body;
}

TEST_F(PAFClients, FileGenerationChecksThePeriodAndGoesPastTheHooks) {
    const plat::TDateTime jan1 = plat::EncodeDate(2024, 1, 1), jan31 = plat::EncodeDate(2024, 1, 31);
    // Request count before the three invalid periods. At 207 it is unchanged, so none was sent.
    const std::size_t antes = Sent();
    EXPECT_EQ(fakes::MessageOf([&] { PAF().Arquivo().Gerar(Arquivo(0, jan31), true); }), "Informe a Data Início.");
    EXPECT_EQ(fakes::MessageOf([&] { PAF().Arquivo().Gerar(Arquivo(jan1, 0), true); }), "Informe a Data Fim.");
    // Download rejects an end before the start, just as Gerar does.
    EXPECT_EQ(fakes::MessageOf([&] { PAF().Arquivo().Download(Arquivo(jan31, jan1)); }),
              "Data Fim deve ser maior que a Data Início.");
    EXPECT_EQ(Sent(), antes);

    // Each hook adds to one counter. At 219 it is still zero: file generation, whether failed at
    // 214 or successful at 218, calls none of them.
    int hooks = 0;
    client.OnError([&](ERestStatusException&) { ++hooks; });
    client.OnRequest([&](const std::string&) { ++hooks; });
    client.OnResponse([&](const std::string&) { ++hooks; });
    service.Roteirizar({"", "", {400, R"({"message": "x"})"}});
    // The error message is the status, its text and the compacted JSON body.
    EXPECT_EQ(fakes::MessageOf([&] { PAF().Arquivo().Gerar(Arquivo(jan1, jan1), false); }),
              "400 Bad Request: {\"message\":\"x\"}");
    // The reprocess flag goes as the header text "false", not left out.
    EXPECT_EQ(Last().Header("reprocessar"), "false");
    service.Roteirizar({"", "", {200, "OK"}});
    PAF().Arquivo().Gerar(Arquivo(jan1, jan31), true);
    EXPECT_EQ(hooks, 0);

    // A plain-text answer; Download returns it as bytes, which decode turns back into the same
    // text.
    service.Roteirizar({"", "", {200, "|Z4|\r\n", "text/plain"}});
    EXPECT_EQ(PAF().Arquivo().Download(Arquivo(jan1, jan31)).decode(), "|Z4|\r\n");
    EXPECT_EQ(Last().path, kPaf + "/arquivo/taBlocoZ/2024-01-01/2024-01-31");
    EXPECT_EQ(Last().Header("Accept"), "text/plain");
}

TEST_F(PAFClients, ReadsWithoutAnObjectGiveTheModelAsConstructed) {
    // An empty body, one that is not JSON and an array all give the model as constructed, without
    // throwing.
    for (const char* body : {"", "<html>erro</html>", "[]"}) {
        service.Roteirizar({"", "", {200, body}});
        const vq::TVelquarineModeloPAFDAVD3 d3 = PAF().DAVD3().Buscar("12", "i1");
        EXPECT_FALSE(d3.indicadorCancelamento()) << body;
        EXPECT_EQ(d3.numeroDAV(), "") << body;
    }
    // The separate date and time members are combined into the one dataAlteracao value.
    service.Roteirizar({"", "", {200, R"({"tipoAlteracao": "taExclusao", "dataAlteracao": "2024-03-05", "horaAlteracao": "14:07:09"})"}});
    const vq::TVelquarineModeloPAFDAVD4 d4 = PAF().DAVD4().Buscar("12", "i1");
    EXPECT_EQ(d4.dataAlteracao(), plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    // A listing without an array stays an invalid answer.
    service.Roteirizar({"", "", {200, "{}"}});
    // A listing needs an array. An object, even an empty one, throws.
    EXPECT_THROW(PAF().DAVD3().Listar(), ERestInvalidResponseException);
}

TEST_F(PAFClients, CompanyNeedsTheCompanyIdAfterTheLoginTheDeveloperNone) {
    // Clearing the token cache forces a new login on the next call, and the company id is emptied.
    TVelquarineClientAuth::ClearTokenCache();
    client.IdEmpresa("");
    service.LimparRequisicoes();
    EXPECT_EQ(fakes::MessageOf([&] { PAF().Empresa().Buscar(); }),
              "Id Empresa não informado. Informe pelo método VelquarineClient.IdEmpresa");
    // Only the login reached the service. The company read was refused before sending, for lack of
    // the id.
    ASSERT_EQ(service.Requisicoes().size(), 1u);  // the login went first
    EXPECT_EQ(service.Requisicoes()[0].path, "/velquarine_auth/v1/authenticate");

    service.Roteirizar({"", "", {200, R"({"cnpj": "1", "razaoSocial": "Dev", "versaoPAF": "2.0"})"}});
    const auto tabela = plat::MemoryTable::FromDataPacket(PAF().EmpresaDesenvolvedora().BuscarOle());
    // The developer company's address carries no company id.
    EXPECT_EQ(Last().path, "/paf/v1/empresaDesenvolvedora");
    EXPECT_EQ(std::get<std::string>(tabela.Get(0, "versaoPAF")), "2.0");
}

TEST_F(PAFClients, PacketsCarryTheDerivedTexts) {
    // Each enumeration column holds the uppercase name without its prefix, and a companion Value
    // column holds one letter: "iaTruncamento" gives "TRUNCAMENTO" and "T".
    service.Roteirizar({"", "", {200, R"([{"_id": "p1", "iat": "iaTruncamento", "ippt": "ipTerceiro", "valorUnitario": 1.25}])"}});
    auto p2 = plat::MemoryTable::FromDataPacket(PAF().MercadoriaP2().ListarOle());
    EXPECT_EQ(std::get<std::string>(p2.Get(0, "iat")), "TRUNCAMENTO");
    EXPECT_EQ(std::get<std::string>(p2.Get(0, "iatValue")), "T");
    EXPECT_EQ(std::get<std::string>(p2.Get(0, "ippt")), "TERCEIRO");
    EXPECT_EQ(std::get<std::string>(p2.Get(0, "ipptValue")), "T");
    EXPECT_EQ(std::get<double>(p2.Get(0, "valorUnitario")), 1.25);

    // The company packet fills razaoSocial from nome and cnpj from numDocumento, and also keeps
    // nome.
    service.Roteirizar({"", "", {200, R"({"nome": "Padaria", "numDocumento": "123"})"}});
    auto empresa = plat::MemoryTable::FromDataPacket(PAF().Empresa().BuscarOle());
    EXPECT_EQ(std::get<std::string>(empresa.Get(0, "razaoSocial")), "Padaria");
    EXPECT_EQ(std::get<std::string>(empresa.Get(0, "nome")), "Padaria");
    EXPECT_EQ(std::get<std::string>(empresa.Get(0, "cnpj")), "123");
}

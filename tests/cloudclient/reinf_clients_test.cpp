// The Reinf clients against the loopback service: the ids the service gives, the filters
// that go once, the dates that always go, the "or none" results, the rows appended to the
// caller's table, the period bodies and addresses, and the month turned into its days.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fakes/error_message.h"

using namespace cloudtest;

namespace {
// Address prefix of the test company's Reinf requests.
const std::string kReinf = std::string("/reinf/v1/empresa/") + kEmpresa;
}

class ReinfClients : public CloudTest {
protected:
    // Sets the Reinf environment, which every request's ambiente header carries, and logs in up
    // front so Last() is the call under test.
    ReinfClients() {
        client.AmbienteReinf(TVQAmbiente::taProducao);
        client.GetToken();
    }
    TVelquarineClientReinf& Reinf() { return client.Reinf(); }
    std::size_t Sent() const { return service.Requisicoes().size(); }
};

TEST_F(ReinfClients, SavedEntriesTakeTheIdTheServiceAnswers) {
    vq::TVelquarineModeloReinfLancamentoFederal l;
    l.id("antigo");
    service.Roteirizar({"", "", {201, R"({"id": "abc", "situacao": "stTransmitido"})"}});
    // Gravar takes only the id from the answer. The answered situacao is ignored, and the entry
    // keeps its default, stEmAberto.
    Reinf().LancamentoFederal().Gravar(l);
    EXPECT_EQ(l.id(), "abc");
    EXPECT_EQ(l.situacao(), vq::TVQReinfSituacaoTransmissao::stEmAberto);  // nothing else changes
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    service.Roteirizar({"", "", {201, "{}"}});
    // An object without an id clears the entry's id to empty.
    Reinf().LancamentoFederal().Gravar(l);
    EXPECT_EQ(l.id(), "");
    // No object in the answer, or an error: the entry as it was.
    l.id("x");
    // A body that is not an object leaves the entry as it was.
    for (const char* body : {"", "gravado", "[]"}) {
        service.Roteirizar({"", "", {201, body}});
        Reinf().LancamentoFederal().Gravar(l);
        EXPECT_EQ(l.id(), "x") << body;
    }
    service.RoteirizarErro("", "", 422, "CNPJ inválido");
    // A 422 gives the service's text as the message, and the id stays.
    EXPECT_EQ(fakes::MessageOf([&] { Reinf().LancamentoFederal().Gravar(l); }), "CNPJ inválido");
    EXPECT_EQ(l.id(), "x");
}

TEST_F(ReinfClients, EntryFiltersGoOnceAndSummaryDatesAlways) {
    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, "[]"}});
    // The date filter goes once. At 388 the next listing has no query.
    Reinf().LancamentoPrevidenciario().DataEmissaoInicio(plat::EncodeDate(2024, 3, 1)).Listar();
    EXPECT_EQ(Last().query, "dataEmissaoInicio=2024-03-01");
    Reinf().LancamentoPrevidenciario().Listar();
    EXPECT_EQ(Last().query, "");
    // The summary always sends both dates. Zeros go as 1899-12-30.
    Reinf().ResumoLancamentos().Listar(0, 0);
    EXPECT_EQ(Last().query, "dataApuracaoInicio=1899-12-30&dataApuracaoFim=1899-12-30");
}

// Buscar returns an optional that is empty when the body is not an object.
TEST_F(ReinfClients, OrNoneResultsAreEmptyWithoutTheirJsonValue) {
    for (const char* body : {"", "sem dados", "[]"}) {
        service.Roteirizar({"", "", {200, body}});
        EXPECT_FALSE(Reinf().EntidadeLigada().Buscar("123").has_value()) << body;
    }
    // The listing's optional is empty when the body is not an array, even for "{}".
    for (const char* body : {"", "<html/>", "{}"}) {
        service.Roteirizar({"", "", {200, body}});
        EXPECT_FALSE(Reinf().Transmissao().Listar(0.0, 0.0).has_value()) << body;
    }
    service.Roteirizar({"", "", {200, R"({"nome": "Fundo", "situacao": "stExcluido"})"}});
    const auto e = Reinf().EntidadeLigada().Buscar("123");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->situacao(), vq::TVQReinfSituacaoTransmissao::stExcluido);
    // JSON the models cannot read is still an invalid answer.
    service.Roteirizar({"", "", {200, R"({"validadeInicio": "2024-02-30"})"}});
    EXPECT_THROW(Reinf().EntidadeLigada().Buscar("123"), ERestInvalidResponseException);
    // The entry's Buscar gives the entry as constructed instead.
    service.Roteirizar({"", "", {200, "nada"}});
    // The entry's Buscar does not return an optional. A body that is not JSON gives the model as
    // constructed, whose registro is r4010.
    EXPECT_EQ(Reinf().LancamentoFederal().Buscar("l1").registro(), vq::TVQReinfRegistro::r4010);
}

TEST_F(ReinfClients, IncludedEntityReadsTheAnswerOverTheCallersValues) {
    vq::TVelquarineModeloReinfEntidadeLigada e;
    e.nome("Fundo Alfa").numeroDocumento("123");
    service.Roteirizar({"", "", {201, R"({"situacao": "stEmProcessamento", "protocoloInclusao": "P1"})"}});
    // The answer's members overwrite those of the caller's entity. Members the answer lacks, like
    // nome, keep the caller's values.
    Reinf().EntidadeLigada().Incluir(e);
    EXPECT_EQ(e.situacao(), vq::TVQReinfSituacaoTransmissao::stEmProcessamento);
    EXPECT_EQ(e.protocoloInclusao(), "P1");
    EXPECT_EQ(e.nome(), "Fundo Alfa");
    // The body carries the defaults too: tipoLigacao and situacao as constructed.
    EXPECT_EQ(Last().body, R"({"nome":"Fundo Alfa","numeroDocumento":"123","tipoLigacao":"telFundoInvestimento","situacao":"stEmAberto"})");
}

TEST_F(ReinfClients, EntityRowsAreAppendedToTheCallersTable) {
    // An empty table gets its five columns from the first listing. Later listings append rows to
    // it.
    plat::MemoryTable cds;
    service.Roteirizar({"", "", {200, R"([{"nome": "A", "situacao": "stExcluido"}, {"nome": "B"}])"}});
    Reinf().EntidadeLigada().Listar(cds);
    ASSERT_EQ(cds.Columns().size(), 5u);
    service.Roteirizar({"", "", {200, R"([{"nome": "C", "validadeInicio": "2024-01-01"}])"}});
    Reinf().EntidadeLigada().Listar(cds);
    ASSERT_EQ(cds.RowCount(), 3);
    // The situacao column shows the enumeration name without its prefix, in uppercase.
    EXPECT_EQ(std::get<std::string>(cds.Get(0, "situacao")), "EXCLUIDO");
    EXPECT_EQ(std::get<std::string>(cds.Get(2, "nome")), "C");
    // A failed listing, or one the models cannot read, leaves the table as it was.
    service.RoteirizarErro("", "", 500, "falhou");
    EXPECT_THROW(Reinf().EntidadeLigada().Listar(cds), ERestStatusException);
    // The second element's impossible date rejects the whole listing, so "D" is not appended
    // either.
    service.Roteirizar({"", "", {200, R"([{"nome": "D"}, {"validadeFim": "2024-02-30"}])"}});
    EXPECT_THROW(Reinf().EntidadeLigada().Listar(cds), ERestInvalidResponseException);
    EXPECT_EQ(cds.RowCount(), 3);
}

TEST_F(ReinfClients, PeriodsInBodiesAndAddresses) {
    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, "{}"}});
    // The closing body holds the month and then the year.
    Reinf().FechamentoReaberturaR4000().Fechamento(2024, 12);
    EXPECT_EQ(Last().path, kReinf + "/fechamentoR4000");
    EXPECT_EQ(Last().body, R"({"mes":12,"ano":2024})");
    // A month of 0 is left out of the body.
    Reinf().FechamentoReaberturaR2000().Reabertura(2024, 0);
    EXPECT_EQ(Last().body, R"({"ano":2024})");
    const auto periodo = Reinf().FechamentoReaberturaR2000().Consulta(2024, 3);
    EXPECT_EQ(Last().path, kReinf + "/fechamentoR2000/ano/2024/mes/3");
    // The "{}" answer gives a period whose registro is the default, r1000.
    EXPECT_EQ(periodo.registro(), vq::TVQReinfRegistro::r1000);
    service.Roteirizar({"", "", {200, ""}});
    EXPECT_EQ(Reinf().FechamentoReaberturaR2000().Consulta(2024, 3).id(), "");  // no object: as constructed

    service.Roteirizar({"", "", {200, ""}});
    // Deletion puts the period in the address and sends no body.
    Reinf().TransmissaoR1000().Excluir(2024, 1);
    EXPECT_EQ(Last().method, "DELETE");
    EXPECT_EQ(Last().path, kReinf + "/transmissaoR1000/ano/2024/mes/1");
    EXPECT_EQ(Last().body, "");
}

TEST_F(ReinfClients, MonthListingAndBranchHeader) {
    service.Roteirizar({"", "", {200, "[]"}});
    // The month becomes its first and last days. 2024 is a leap year, so February ends on the
    // 29th.
    Reinf().Transmissao().Listar(2024, 2);
    EXPECT_EQ(Last().query, "dataInicio=2024-02-01&dataFim=2024-02-29");
    const std::size_t antes = Sent();
    // Month 13 throws a conversion error before anything is sent.
    EXPECT_THROW(Reinf().Transmissao().Listar(2024, 13), plat::EConvertError);
    EXPECT_EQ(Sent(), antes);

    service.Roteirizar({"", "", {200, R"({"data": "2024-05-10", "ano": 1999})"}});
    // A branch document of only whitespace sends no header.
    const auto t = Reinf().Transmissao().TransmitirPeriodo(2024, 5, " \t");
    EXPECT_FALSE(Last().HasHeader("filialNumeroDocumento"));
    ASSERT_TRUE(t.has_value());
    // The year and month come from the call, not from the answer's 1999.
    EXPECT_EQ(t->ano(), 2024);
    EXPECT_EQ(t->mes(), 5);
}

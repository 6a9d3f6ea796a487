// The company registry's clients against the loopback service: the company and its
// certificate as the emitter preparation fetches them (checked to the byte), the system
// users' retry, the accounts with their filters and queues, the account logs and the tax
// and product registers.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fakes/error_message.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;

namespace {

// The company's path in the registry. The tests append sub-resources such as /conta, /contaLog or
// /imposto to it.
const std::string kRegistro = std::string("/velquarine_brasil/v1/empresa/") + kEmpresa;

fakes::JsonNuvem Empresa() {
    // The registration number is padded with spaces so that the trimming done by the model's
    // setter can be checked.
    return {{"_id", kEmpresa},
            {"nome", "Padaria Concei\xC3\xA7\xC3\xA3o S\xC3\xA3o Jo\xC3\xA3o Ltda"},
            {"numDocumento", "12345678000190"},
            {"inscricaoEstadual", " 123456789 "},
            {"regime", "rSimplesNacional"},
            {"endereco", {{"uf", "SP"}, {"nomeCidade", "S\xC3\xA3o Paulo"}}},
            {"cscProducao", {{"id", "000001"}, {"codigo", "CSC-PROD"}}},
            {"cscHomologacao", {{"id", "000002"}, {"codigo", "CSC-HOM"}}}};
}

}  // namespace

// The registry carries the NFS-e environment: the homologation default, whatever the NFC-e
// one is. Logged in up front so that scripts answer the operations.
class BrasilClients : public CloudTest {
protected:
    BrasilClients() {
        client.AmbienteNFCe(TVQAmbiente::taProducao);
        client.GetToken();
    }
    TVelquarineClientBrasil& Brasil() { return client.Brasil(); }
    // Counts every request the fake recorded, including the constructor's login. The tests compare
    // it before and after a call to show that nothing was sent.
    std::size_t Sent() const { return service.Requisicoes().size(); }
};

// ---- Company and certificate, as the emitter preparation reads them ----

TEST_F(BrasilClients, CompanyIsReadByItsIdWhateverTheBaseUrlsEnd) {
    service.AdicionarEmpresa(Empresa());
    for (const std::string& base : {service.BaseUrl(), service.BaseUrl() + "/"}) {
        // The company client builds its path from the id it is given, so the façade's blank
        // IdEmpresa and the base URL's trailing slash both leave the path unchanged.
        client.BaseUrl(base).IdEmpresa("");  // never read by the company client
        const vq::TVelquarineModeloEmpresa e = Brasil().Empresa().Consultar(kEmpresa);
        const fakes::RequisicaoNuvem r = Last();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, kRegistro);
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.Header("ambiente"), "taHomologacao");
        // "token-1-" is the token from the constructor's login, reused here.
        EXPECT_TRUE(plat::StartsWith(r.Header("Authorization"), "Bearer token-1-"));
        EXPECT_EQ(r.Header("Accept"), "application/json");
        EXPECT_EQ(e._id(), kEmpresa);
        EXPECT_EQ(e.nome(), "Padaria Concei\xC3\xA7\xC3\xA3o S\xC3\xA3o Jo\xC3\xA3o Ltda");
        EXPECT_EQ(e.inscricaoEstadual(), "123456789");  // trimmed by its setter
        EXPECT_EQ(e.regime(), vq::TVQRegime::rSimplesNacional);
        EXPECT_EQ(e.endereco().uf(), "SP");
        EXPECT_EQ(e.cscProducao().id(), "000001");
        EXPECT_EQ(e.cscProducao().codigo(), "CSC-PROD");
        EXPECT_EQ(e.cscHomologacao().codigo(), "CSC-HOM");
    }
}

TEST_F(BrasilClients, CertificateInformationCarriesThePfxToBeWritten) {
    // The length argument is needed because the bytes contain a NUL, where a plain C-string
    // constructor would stop.
    const std::string pfx("\x30\x82\x0A\x00\xFF\x01 PFX", 10);
    service.DefinirCertificado(kEmpresa, {{"password", "s3nh@"},
                                          {"dataValidade", "2026-01-31T23:59:59"},
                                          {"numeroSerie", "0A1B"},
                                          {"cnpj", "12345678000190"},
                                          {"diasParaVencimento", 300},
                                          {"vencido", false},
                                          {"certificado", plat::Base64Encode(pfx)}});
    const vq::TVelquarineModeloInfoCertificado info = Brasil().Empresa().InfoCertificado(kEmpresa);
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kRegistro + "/certificadoDigital");
    EXPECT_EQ(r.Header("ambiente"), "taHomologacao");
    EXPECT_EQ(info.password(), "s3nh@");
    // The "2026-01-31T23:59:59" text from the answer is parsed into a date-time with zero
    // milliseconds.
    EXPECT_EQ(info.dataValidade(), plat::EncodeDateTime(2026, 1, 31, 23, 59, 59, 0));
    EXPECT_EQ(info.diasParaVencimento(), 300);
    EXPECT_FALSE(info.vencido());

    // Written as the emitter preparation writes it: whole, for its owner alone.
    testing_tmp::ScratchFolder dir;
    const std::string arquivo = dir / "Certificados/empresa.pfx";
    vq::TVelquarineModeloCertificadoDigital certificado;
    certificado.certificado(info.certificado());
    certificado.SaveToFile(arquivo);
    EXPECT_EQ(plat::ReadFileBytes(arquivo), pfx);
}

TEST_F(BrasilClients, UnknownCompanyIs404AndABlankIdIsRefusedBeforeSending) {
    // The unary + turns each captureless lambda into a plain function pointer, so both elements of
    // the initializer list have one type.
    for (auto call : {+[](TVelquarineClientBrasilEmpresa& e) { e.Consultar("desconhecida"); },
                      +[](TVelquarineClientBrasilEmpresa& e) { e.InfoCertificado("desconhecida"); }}) {
        try {
            call(Brasil().Empresa());
            FAIL();
        } catch (const ERestStatusException& e) {
            EXPECT_EQ(e.StatusCode(), 404);
        }
    }
    const std::size_t before = Sent();
    // Both an empty id and a whitespace id are refused locally with the same message, and Sent()
    // confirms that no request left.
    for (const char* id : {"", "  "}) {
        EXPECT_EQ(fakes::MessageOf<plat::Exception>([&] { Brasil().Empresa().Consultar(id); }),
                  "Id da empresa não informado.");
        EXPECT_EQ(fakes::MessageOf<plat::Exception>([&] { Brasil().Empresa().InfoCertificado(id); }),
                  "Id da empresa não informado.");
    }
    // Not the HTTP error the emitter adapter takes as "the cloud does not know the company".
    EXPECT_EQ(fakes::MessageOf<ERestStatusException>([&] {
                  // Only an ERestStatusException escapes this nested try, and any other
                  // plat::Exception is swallowed. "no error" therefore proves that the blank-id
                  // refusal is not an HTTP status error.
                  try {
                      Brasil().Empresa().Consultar("");
                  } catch (const ERestStatusException&) {
                      throw;
                  } catch (const plat::Exception&) {
                  }
              }),
              "no error");
    EXPECT_EQ(Sent(), before);
}

TEST_F(BrasilClients, CompanyWrittenAsUtf8ComesBackEqual) {
    vq::TVelquarineModeloEmpresa empresa;
    // The ampersand, the quotes and the UTF-8 bytes all have to survive both the JSON body and the
    // round trip back.
    empresa._id("velho").nome("Padaria Concei\xC3\xA7\xC3\xA3o & Cia").nomeFantasia("P\xC3\xA3o \"bom\"");
    empresa.endereco().nomeCidade("S\xC3\xA3o Jos\xC3\xA9");
    Brasil().Empresa().Incluir(empresa);
    fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/velquarine_brasil/v1/empresa");
    // The expected body is the model as it stood before the answer, still holding the old id
    // "velho".
    vq::TVelquarineModeloEmpresa enviada = empresa;
    enviada._id("velho");
    EXPECT_EQ(r.body, vq::ModelToJsonString(enviada));
    EXPECT_NE(r.body.find("Concei\xC3\xA7\xC3\xA3o"), std::string::npos);  // UTF-8, not escaped, not ANSI
    // Incluir overwrote the model's id with the "_id" from the answer, and Consultar on that id
    // returns an equal model.
    EXPECT_NE(empresa._id(), "velho");  // the answer's id replaced it
    EXPECT_EQ(Brasil().Empresa().Consultar(empresa._id()), empresa);

    empresa.nome("Nova Ra\xC3\xA7\xC3\xA3o");
    Brasil().Empresa().Alterar(empresa);
    r = Last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/velquarine_brasil/v1/empresa/" + empresa._id());
    EXPECT_EQ(Brasil().Empresa().Consultar(empresa._id()).nome(), "Nova Ra\xC3\xA7\xC3\xA3o");

    // An answer without "_id" fails and leaves the model's id alone.
    service.Roteirizar({"POST", "", {201, R"({"id": "x"})"}});
    const std::string id = empresa._id();
    EXPECT_THROW(Brasil().Empresa().Incluir(empresa), ERestInvalidResponseException);
    EXPECT_EQ(empresa._id(), id);
}

TEST_F(BrasilClients, UploadsReadTheirFileBeforeAnythingIsSent) {
    testing_tmp::ScratchFolder dir;
    const std::string pfx = dir / "empresa.pfx";
    // A six-byte file with a NUL inside, written with an explicit length.
    plat::WriteFileAtomic(pfx, std::string("\x30\x82PFX\x00", 6));
    std::vector<std::string> logged;
    client.OnRequest([&](const std::string& t) { logged.push_back(t); });
    Brasil().Empresa().EnviarCertificado(kEmpresa, pfx, "s3nh@");
    const fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kRegistro + "/certificadoDigital");
    const fakes::JsonNuvem body = fakes::JsonNuvem::parse(r.body);
    // The body sends the file path exactly as given, the password, and the file bytes encoded in
    // Base64.
    EXPECT_EQ(body["fileName"], pfx);
    EXPECT_EQ(body["password"], "s3nh@");
    EXPECT_EQ(body["certificado"], plat::Base64Encode(std::string("\x30\x82PFX\x00", 6)));
    EXPECT_EQ(service.Certificado(kEmpresa).value()["password"], "s3nh@");
    // Neither the password nor the PFX reach the log.
    ASSERT_EQ(logged.size(), 1u);
    // The hook received a single entry, and it holds neither the password nor the Base64
    // certificate.
    EXPECT_EQ(logged[0].find("s3nh@"), std::string::npos);
    EXPECT_EQ(logged[0].find(body["certificado"].get<std::string>()), std::string::npos);

    service.Roteirizar({"POST", "", {200, ""}});
    Brasil().Empresa().EnviarLogoTipo(kEmpresa, pfx);
    EXPECT_EQ(Last().path, kRegistro + "/logotipo");
    // The logo body has the file model's shape: its name and its content in Base64.
    EXPECT_EQ(fakes::JsonNuvem::parse(Last().body),
              (fakes::JsonNuvem{{"fileName", pfx}, {"content", plat::Base64Encode(std::string("\x30\x82PFX\x00", 6))}}));

    const std::size_t before = Sent();
    EXPECT_THROW(Brasil().Empresa().EnviarCertificado(kEmpresa, dir / "falta.pfx", "x"), plat::EFileError);
    EXPECT_THROW(Brasil().Empresa().EnviarLogoTipo(kEmpresa, dir / "falta.png"), plat::EFileError);
    // A missing file throws EFileError while it is being read, so neither upload sends anything.
    EXPECT_EQ(Sent(), before);
}

TEST_F(BrasilClients, CompanyListings) {
    // The first listing is answered by the script. After the company is added, the fake answers
    // the same listing from its own store.
    service.Roteirizar({"GET", "/vqmanager/v1/empresa", {200, "[]"}});
    EXPECT_EQ(Brasil().Empresa().ListAll().Count(), 0);
    service.AdicionarEmpresa(Empresa());
    const auto todas = Brasil().Empresa().ListAll();
    ASSERT_EQ(todas.Count(), 1);
    EXPECT_EQ(todas[0].endereco().uf(), "SP");
    service.Roteirizar({"GET", "", {200, "[{\"_id\": \"a\"}, {\"_id\": \"b\"}]"}});
    EXPECT_EQ(Brasil().Empresa().ListNFSe().Count(), 2);
    EXPECT_EQ(Last().path, "/vqmanager/v1/empresa/brasil/nfse");
    service.Roteirizar({"GET", "", {200, "[{\"_id\": \"c\"}]"}});
    EXPECT_EQ(Brasil().UsuarioSistema().ListarEmpresas()[0]._id(), "c");
    EXPECT_EQ(Last().path, "/velquarine_brasil/v1/usuarioSistema/empresaCliente");
}

// ---- System users ----

TEST_F(BrasilClients, SystemUserIsTriedUnderTheManagerOnlyAfterA404) {
    vq::TVelquarineModeloUsuarioSistema usuario;
    usuario.email("ana@exemplo.com").senha("s3nh@").nome("Ana").idUsuarioCM(42);
    const std::string registro = kRegistro + "/usuarioSistema";
    const std::string gerente = std::string("/vqmanager/v1/empresa/") + kEmpresa + "/usuarioSistema";

    // 404 twice: two POSTs, the second error reaches the caller.
    service.RoteirizarErro("POST", registro, 404, "Rota inexistente");
    service.RoteirizarErro("POST", gerente, 404, "Empresa inexistente no gerente");
    service.LimparRequisicoes();
    EXPECT_EQ(fakes::MessageOf<ERestStatusException>([&] { Brasil().UsuarioSistema().Gravar(usuario); }),
              "Empresa inexistente no gerente");
    auto sent = service.Requisicoes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, registro);
    EXPECT_EQ(sent[1].path, gerente);
    // The retry under the manager repeats the same JSON body, environment header and bearer token.
    EXPECT_EQ(sent[1].body, vq::ModelToJsonString(usuario));
    EXPECT_EQ(sent[1].Header("ambiente"), "taHomologacao");
    EXPECT_TRUE(plat::StartsWith(sent[1].Header("Authorization"), "Bearer "));

    // 404 then success; 500: one POST only.
    service.RoteirizarErro("POST", registro, 404, "Rota inexistente");
    // 404 at the registry, then 201 at the manager: two POSTs and no exception reaches the caller.
    service.Roteirizar({"POST", gerente, {201, "{}"}});
    service.LimparRequisicoes();
    Brasil().UsuarioSistema().Gravar(usuario);
    EXPECT_EQ(service.Requisicoes().size(), 2u);
    // A 500 is not a 404, so there is no retry under the manager.
    service.RoteirizarErro("POST", registro, 500, "Falha");
    service.LimparRequisicoes();
    EXPECT_THROW(Brasil().UsuarioSistema().Gravar(usuario), ERestStatusException);
    EXPECT_EQ(service.Requisicoes().size(), 1u);
    // The façade's company is required before anything goes.
    client.IdEmpresa("");
    service.LimparRequisicoes();
    // Without the façade's company id, Gravar fails with this message before any request is sent.
    EXPECT_EQ(fakes::MessageOf([&] { Brasil().UsuarioSistema().Gravar(usuario); }),
              "Id Empresa não informado. Informe pelo método VelquarineClient.IdEmpresa");
    EXPECT_TRUE(service.Requisicoes().empty());
}

// ---- Accounts ----

TEST_F(BrasilClients, AccountListingConsumesItsFilters) {
    auto& contas = Brasil().Conta();
    const std::string caminho = kRegistro + "/conta";
    // Five answers for the five listings below: the first returns one account, the rest return
    // none.
    for (int i = 0; i < 5; ++i) service.Roteirizar({"GET", caminho, {200, i == 0 ? R"([{"idConta": 10, "RP": "A"}])" : "[]"}});
    // Adding the same situation twice yields a single parameter, and "x y" is sent as x%20y. The
    // dates go out as yyyy-mm-dd, ahead of the other filters.
    const auto lista = contas.AddNFSeSituacao(vq::TVQSituacaoNota::snAutorizada)
                           .AddNFSeSituacao(vq::TVQSituacaoNota::snAutorizada)
                           .AddSituacaoRP(vq::TVQSituacaoRP::srNormal)
                           .Integrado(false)
                           ._Id("x y")
                           .List(plat::EncodeDate(2025, 3, 1), plat::EncodeDate(2025, 3, 31));
    EXPECT_EQ(Last().query,
              "dataEmissaoInicio=2025-03-01&dataEmissaoFim=2025-03-31&contaNFSe_situacao=snAutorizada&"
              "situacaoRP=srNormal&integrado=false&_id=x%20y");
    EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
    ASSERT_EQ(lista.Count(), 1);
    // idConta is read as a number and compared as 10.0.
    EXPECT_EQ(lista[0].idConta(), 10.0);
    contas.List();
    // The query is empty because the previous List consumed its filters.
    EXPECT_EQ(Last().query, "");

    contas.ListarContasNFSe(plat::EncodeDate(2025, 3, 1), plat::EncodeDate(2025, 3, 2));
    // These listings add their own fixed situation after the two dates, and each one starts from
    // empty filters.
    EXPECT_EQ(Last().query, "contaNFSe_dataAutorizacaoInicial=2025-03-01&contaNFSe_dataAutorizacaoFinal=2025-03-02&"
                            "contaNFSe_situacao=snAutorizada");
    contas.ListarContasNFSeCanceladas(plat::EncodeDate(2025, 3, 1), plat::EncodeDate(2025, 3, 2));
    EXPECT_EQ(Last().query, "contaNFSe_dataCancelamentoInicial=2025-03-01&contaNFSe_dataCancelamentoFinal=2025-03-02&"
                            "contaNFSe_situacao=snCancelada");
    contas.ListarContasBloqueadas(plat::EncodeDate(2025, 3, 1), plat::EncodeDate(2025, 3, 2));
    EXPECT_EQ(Last().query, "contaBloqueio_dataBloqueioInicio=2025-03-01&contaBloqueio_dataBloqueioFim=2025-03-02&"
                            "situacaoRP=srBloqueado");
    // A failed listing clears them too.
    service.RoteirizarErro("GET", caminho, 500, "Falha");
    service.Roteirizar({"GET", caminho, {200, "[]"}});
    // The Integrado(true) set right before the failed call is gone from the next query, as the
    // empty query below shows.
    EXPECT_THROW(contas.Integrado(true).List(), ERestStatusException);
    contas.List();
    EXPECT_EQ(Last().query, "");
}

TEST_F(BrasilClients, AccountsAreWrittenPreparedAndAddressedByTheirNumber) {
    auto& contas = Brasil().Conta();
    const std::string caminho = kRegistro + "/conta";
    // Five empty answers for Alterar, Incluir, Bloquear, Cancelar and Excluir.
    for (int i = 0; i < 5; ++i) service.Roteirizar({"", "", {200, ""}});
    vq::TVelquarineModeloConta conta;
    conta.idConta(1234567).RP("R1").motivoCancelamento("engano").dataCancelamento(plat::EncodeDate(2025, 3, 1));
    // With NFS-e set to production, the environment header appears exactly once and the body
    // carries the same value.
    client.AmbienteNFSe(TVQAmbiente::taProducao);
    contas.Alterar(conta);
    fakes::RequisicaoNuvem r = Last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, caminho + "/1234567");
    EXPECT_EQ(r.HeaderCount("ambiente"), 1);
    EXPECT_EQ(r.Header("ambiente"), "taProducao");
    const fakes::JsonNuvem body = fakes::JsonNuvem::parse(r.body);
    EXPECT_EQ(body["ambiente"], "taProducao");
    EXPECT_EQ(body["motivoCancelamento"], "");  // the normal situation carries no cancellation
    EXPECT_EQ(body["dataCancelamento"], "");
    // The body sent is the same text that GerarJsonConta produces for this account.
    EXPECT_EQ(r.body, contas.GerarJsonConta(conta));

    contas.Incluir(conta);
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, caminho);
    contas.Bloquear(5, "Inadimplência");
    EXPECT_EQ(Last().method, "DELETE");
    EXPECT_EQ(Last().path, caminho + "/5");
    // Bloquear sends the action and the reason in the query; "ê" becomes %C3%AA. Cancelar and
    // Excluir send their action as a header instead.
    EXPECT_EQ(Last().query, "action=bloquear&motivo=Inadimpl%C3%AAncia");
    EXPECT_FALSE(Last().HasHeader("action"));
    contas.Cancelar(5);
    EXPECT_EQ(Last().Header("action"), "cancelar");
    EXPECT_EQ(Last().query, "");
    contas.Excluir(5.5);
    // A fractional id appears in the path as written, 5.5, and whole ids appear without decimals.
    EXPECT_EQ(Last().path, caminho + "/5.5");
    EXPECT_EQ(Last().Header("action"), "excluir");

    service.Roteirizar({"GET", "", {200, R"({"idConta": 7, "situacaoRP": "srCancelado"})"}});
    EXPECT_EQ(contas.Find(7).situacaoRP(), vq::TVQSituacaoRP::srCancelado);
    EXPECT_EQ(Last().path, caminho + "/7");
    // A numeric id is looked up with no tipoId header. A string id adds "tipoId: _id".
    EXPECT_FALSE(Last().HasHeader("tipoId"));
    service.Roteirizar({"GET", "", {200, R"({"_id": "abc"})"}});
    EXPECT_EQ(contas.Find(std::string("abc"))._id(), "abc");
    EXPECT_EQ(Last().Header("tipoId"), "_id");
}

TEST_F(BrasilClients, AccountQueuesForIssuingAndIntegration) {
    auto& contas = Brasil().Conta();
    const std::string caminho = kRegistro + "/conta";
    for (int i = 0; i < 2; ++i) service.Roteirizar({"POST", caminho + "/emissao", {200, ""}});
    // The repeated 10 is queued once and 11 is appended, so the body lists 10 and 11 in order.
    contas.AddConta(10).AddConta(10).Emitir(11);
    EXPECT_EQ(Last().body, R"([{"idConta":10},{"idConta":11}])");
    EXPECT_EQ(Last().Header("modelo"), "meNFSe");
    contas.EmitirNFCe(12);
    // The previous send emptied the queue, so only 12 goes out, now under the NFC-e model header.
    EXPECT_EQ(Last().body, R"([{"idConta":12}])");
    EXPECT_EQ(Last().Header("modelo"), "meNFCe");
    service.RoteirizarErro("POST", caminho + "/emissao", 500, "Falha");
    service.Roteirizar({"POST", caminho + "/emissao", {200, ""}});
    EXPECT_THROW(contas.EmitirNFe(13), ERestStatusException);
    contas.EmitirNFe(14);  // the failed issue emptied the queue
    EXPECT_EQ(Last().body, R"([{"idConta":14}])");
    EXPECT_EQ(Last().Header("modelo"), "meNFe");

    // Both queues: ids first, then the (series, RP) pairs as objects without a zero id.
    service.Roteirizar({"POST", caminho + "/integracao", {200, ""}});
    service.Roteirizar({"POST", caminho + "/integracao", {200, ""}});
    service.LimparRequisicoes();
    contas.AddConta(3).AddConta("1", "Ré 9").Integrar(true);
    auto sent = service.Requisicoes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "integrado=true");
    EXPECT_EQ(sent[0].body, "[3]");
    EXPECT_FALSE(sent[0].HasHeader("tipoId"));
    EXPECT_EQ(sent[1].body, R"([{"serie":"1","RP":"R\u00E9 9"}])");
    EXPECT_EQ(sent[1].Header("tipoId"), "RPSerie");
    // Nothing queued: nothing sent. A failed id request leaves the pairs for the next call.
    service.LimparRequisicoes();
    contas.Integrar(false);
    EXPECT_TRUE(service.Requisicoes().empty());
    service.RoteirizarErro("POST", caminho + "/integracao", 500, "Falha");
    // The id request fails first. The id queue is emptied anyway, but the queued pair stays for
    // the next call.
    EXPECT_THROW(contas.AddConta(4).AddConta("2", "R2").Integrar(false), ERestStatusException);
    service.Roteirizar({"POST", caminho + "/integracao", {200, ""}});
    service.LimparRequisicoes();
    contas.Integrar(false);
    sent = service.Requisicoes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"([{"serie":"2","RP":"R2"}])");
}

TEST_F(BrasilClients, AccountLogsByClosingDate) {
    auto& logs = Brasil().ContaLog();
    vq::TVelquarineModeloContaLogFiltro filtro;
    const std::size_t before = Sent();
    // A null filter and a filter without a start date are both refused before sending.
    EXPECT_EQ(fakes::MessageOf([&] { logs.List(nullptr); }), "Filtro não informado.");
    EXPECT_EQ(fakes::MessageOf([&] { logs.ListOle(&filtro); }), "Informe a Data Encerramento Inicial.");
    EXPECT_EQ(Sent(), before);

    // A 2,100-character error text: List keeps it whole, while the data packet from ListOle cuts
    // it to 2,000 characters.
    const std::string erro(2100, 'e');
    service.Roteirizar({"GET", kRegistro + "/contaLog",
                        {200, R"([{"idContaLog": 5, "_idConta": "c1", "valorTotal": 10.5, "erro": ")" + erro + "\"}]"}});
    filtro.dataEncerramentoInicial(plat::EncodeDate(2025, 3, 1));
    const auto lista = logs.List(&filtro);
    EXPECT_EQ(Last().path, kRegistro + "/contaLog");
    EXPECT_EQ(Last().query, "dataEncerramentoInicial=2025-03-01");
    ASSERT_EQ(lista.Count(), 1);
    EXPECT_EQ(lista[0].erro(), erro);
    service.Roteirizar({"GET", kRegistro + "/contaLog",
                        {200, R"([{"idContaLog": 5, "_idConta": "c1", "valorTotal": 10.5, "erro": ")" + erro + "\"}]"}});
    // The 18:00 time is dropped, and only the date 2025-03-31 reaches the query.
    filtro.dataEncerramentoFinal(plat::EncodeDateTime(2025, 3, 31, 18, 0, 0, 0));
    const plat::MemoryTable t = plat::MemoryTable::FromDataPacket(logs.ListOle(&filtro));
    EXPECT_EQ(Last().query, "dataEncerramentoInicial=2025-03-01&dataEncerramentoFinal=2025-03-31");
    ASSERT_EQ(t.RowCount(), 1);
    EXPECT_EQ(std::get<std::string>(t.Get(0, "erro")).size(), 2000u);
    // valorTotal 10.5 is stored as the raw Currency value 105000, that is 10.5 × 10,000.
    EXPECT_EQ(std::get<plat::Currency>(t.Get(0, "valorTotal")), plat::Currency::FromRaw(105000));

    service.Roteirizar({"DELETE", "", {204, ""}});
    logs.Excluir(77);
    EXPECT_EQ(Last().method, "DELETE");
    EXPECT_EQ(Last().path, kRegistro + "/contaLog/77");
}

// ---- Tax and product registers ----

TEST_F(BrasilClients, PlainRegistersShareOneShape) {
    vq::TVelquarineModeloImposto imposto;
    imposto._id("i1").nome("ISS").tipoImposto(vq::TVQTipoImposto::tiIss);
    // Five answers for Incluir, Alterar, Buscar, Excluir and Listar; the third is the object that
    // Buscar reads.
    for (int i = 0; i < 5; ++i) service.Roteirizar({"", "", {200, i == 2 ? R"({"_id": "i1", "tipoImposto": "tiPis"})" : "[]"}});
    auto& impostos = Brasil().Imposto();
    impostos.Incluir(imposto);
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, kRegistro + "/imposto");
    EXPECT_EQ(Last().body, vq::ModelToJsonString(imposto));
    impostos.Alterar(imposto);
    EXPECT_EQ(Last().method, "PUT");
    EXPECT_EQ(Last().path, kRegistro + "/imposto/i1");
    EXPECT_EQ(impostos.Buscar("i1").tipoImposto(), vq::TVQTipoImposto::tiPis);
    EXPECT_EQ(Last().method, "GET");
    impostos.Excluir("i/1");
    EXPECT_EQ(Last().method, "DELETE");
    // The id is encoded as one path segment, so "/" becomes %2F.
    EXPECT_EQ(Last().path, kRegistro + "/imposto/i%2F1");
    EXPECT_EQ(impostos.Listar().Count(), 0);
    EXPECT_EQ(Last().path, kRegistro + "/imposto");

    service.Roteirizar({"GET", "", {200, "[{\"_id\": \"a\"}]"}});
    EXPECT_EQ(Brasil().Item().Listar()[0]._id(), "a");
    EXPECT_EQ(Last().path, kRegistro + "/item");
    service.Roteirizar({"GET", "", {200, R"({"_id": "t", "impostos": [{"_idImposto": "i1", "aliquota": 2.5}]})"}});
    // An aliquota of 2.5 becomes the raw Currency value 25000, on the same scale of 10,000.
    EXPECT_EQ(Brasil().TipoDebCred().Buscar("t").impostos()[0].aliquota(), plat::Currency::FromRaw(25000));
    EXPECT_EQ(Last().path, kRegistro + "/tipoDebCred/t");
    service.Roteirizar({"GET", "", {200, R"({"timeout": 30, "tipoEnvioNFCe": "teAssincrono"})"}});
    EXPECT_EQ(Brasil().ProdutoParametros().Buscar().tipoEnvioNFCe(), vq::TVQTipoEnvio::teAssincrono);
    EXPECT_EQ(Last().path, kRegistro + "/produtoParametros");

    // A blank id never turns an item's address into the collection's.
    const std::size_t before = Sent();
    // A blank id, or an item with no id, is refused before sending, so the request never reaches
    // the collection's address.
    EXPECT_THROW(impostos.Excluir(" "), plat::Exception);
    EXPECT_THROW(Brasil().Item().Alterar(vq::TVelquarineModeloItem()), plat::Exception);
    EXPECT_EQ(Sent(), before);
}

TEST_F(BrasilClients, TaxRulesByTheirCodesOrTheirId) {
    auto& regras = Brasil().RegraFiscal();
    // The first two answers are objects for Buscar and Alterar, and the four arrays serve the
    // three Listar calls and ListarRegraPorNCM.
    for (int i = 0; i < 6; ++i) service.Roteirizar({"", "", {200, i < 2 ? "{}" : "[]"}});
    regras.Buscar(" 2202 ", "", "1.01");
    EXPECT_EQ(Last().path, kRegistro + "/regraFiscal");
    // The codes are not trimmed, so the spaces become %20. Empty codes are left out, and the
    // remaining ones are joined by "/" inside a single query value.
    EXPECT_EQ(Last().query, "ncm=%202202%20/nbs=1.01");
    vq::TVelquarineModeloRegraFiscal regra;
    regra._id("r1").ncm("2202").cest("0300100");
    regras.Alterar(regra);
    EXPECT_EQ(Last().method, "PUT");
    EXPECT_EQ(Last().query, "ncm=2202/cest=0300100");
    EXPECT_EQ(Last().body, vq::ModelToJsonString(regra));
    regras.Listar(0, false);
    // A zero date sends no date filter, and paging is always page 1 with a page size of 1000.
    EXPECT_EQ(Last().query, "page=1&pageSize=1000");
    regras.Listar(plat::EncodeDateTime(2025, 3, 5, 14, 7, 9, 0), true);
    // A date with a time is sent as yyyy-mm-ddThh:mm:ss, with the colons encoded as %3A. A plain
    // date is sent without a time.
    EXPECT_EQ(Last().query, "page=1&pageSize=1000&dataAlteracaoInicio=2025-03-05T14%3A07%3A09&excluido=true");
    regras.Listar(plat::EncodeDate(2025, 3, 5), false);
    EXPECT_EQ(Last().QueryParam("dataAlteracaoInicio"), "2025-03-05");
    regras.ListarRegraPorNCM("2202", "03", "");
    // The code filters come before the paging parameters, and the empty nbs is left out.
    EXPECT_EQ(Last().query, "ncm=2202/cest=03&page=1&pageSize=1000");

    for (int i = 0; i < 3; ++i) service.Roteirizar({"", "", {200, "{}"}});
    regras.BuscarPorId("r1");
    EXPECT_EQ(Last().path, kRegistro + "/regraFiscal/r1");
    regras.ExcluirPorId("r1");
    EXPECT_EQ(Last().method, "DELETE");
    regras.Excluir("2202", "", "");
    // With cest and nbs blank, the deletion is addressed by ncm alone.
    EXPECT_EQ(Last().query, "ncm=2202");

    const std::size_t before = Sent();
    EXPECT_EQ(fakes::MessageOf([&] { regras.Alterar(vq::TVelquarineModeloRegraFiscal()); }), "NCM vazio ou não informado.");
    EXPECT_EQ(fakes::MessageOf([&] { regras.ExcluirPorId(""); }), "O Id da regra deve ser informado.");
    // Both refusals happen before any request, so Sent() is unchanged.
    EXPECT_EQ(Sent(), before);
}

// The loopback cloud service as the demo runs it: a program on a port, its data from a file.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "cloudclient/json_text.h"
#include "cloudclient/tables/brasil.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/process.h"
#include "platform/base64.h"
#include "platform/files.h"

using namespace cloudtest;

// Runs the fake cloud program as its own process and reads a company, its certificate, series,
// notes and a note's XML through the operation runner, then checks the 404 for an unknown company
// and a clean exit.
TEST(QorCloudProgram, ServesTheDataOfItsFile) {
    const std::string pasta = fakes::NewScratchFolder("qor");
    // Raw certificate bytes, not text. The length is given so the bytes are taken as written. At
    // 316 they must come back the same after Base64.
    const std::string pfx("\x30\x82\x01\x00\xFF", 5);
    plat::WriteFileAtomic(pasta + "/empresa.pfx", pfx);
    plat::WriteFileAtomic(pasta + "/nota.xml", "<nfeProc><NFe/><protNFe/></nfeProc>");
    // Credentials, one company with its certificate and series, and one authorized note whose XML
    // is the file written above.
    plat::WriteFileAtomic(pasta + "/dados.json", R"({
      "credenciais": {"clientId": "C1D2E3F4-0000-0000-0000-000000000001", "clientSecret": "SEGREDO-0000-0000-0000-000000000001"},
      "empresas": [{"_id": ")" + std::string(kEmpresa) + R"(", "nome": "Mercado São João", "numDocumento": "12345678000190",
                    "endereco": {"uf": "SP"}, "cscProducao": {"id": "000001", "codigo": "CSC"}}],
      "certificados": {")" + std::string(kEmpresa) + R"(": {"password": "1234", "vencido": false, "arquivoCertificado": "empresa.pfx"}},
      "series": {")" + std::string(kEmpresa) + R"(": [{"serie": "1", "principal": true, "ativo": true, "ultimoNumero": 10}]},
      "notas": [{"idEmpresa": ")" + std::string(kEmpresa) + R"(", "ambiente": "taProducao", "arquivoXml": "nota.xml",
                 "nota": {"RP": "10", "serie": "1", "numeroNota": 10, "dataEmissao": "2025-03-10T09:30:00",
                          "chaveEletronica": ")" + std::string(kChave) + R"(", "situacao": "snAutorizada"}}]
    })");
    // Port 0 lets the program choose its port. The base address is then read from its output.
    fakes::BackgroundProcess programa({ZQ_FAKE_QOR, "--porta", "0", "--dados", pasta + "/dados.json"});
    // Waits up to 120 seconds for the program to report it is ready. Its output is shown if it
    // never does.
    ASSERT_TRUE(programa.WaitForOutput("pronto", 120000)) << programa.Output();
    const std::string saida = programa.Output();
    // The base address runs from just after "Base: " to the end of that line.
    const std::size_t de = saida.find("Base: ") + 6;
    const std::string base = saida.substr(de, saida.find('\n', de) - de);
    ASSERT_TRUE(plat::StartsWith(base, "http://127.0.0.1:")) << saida;

    // Clears cached tokens so the client logs in to this program with these credentials. The
    // clearing at 332 keeps this program's token from later tests.
    TVelquarineClientAuth::ClearTokenCache();
    TVelquarineClient client;
    client.BaseUrl(base).AuthUrl(base).IdEmpresa(kEmpresa).AmbienteNFCe(TVQAmbiente::taProducao);
    client.Auth().ClientId("C1D2E3F4-0000-0000-0000-000000000001").ClientSecret("SEGREDO-0000-0000-0000-000000000001");
    auto& runner = Runner(client);
    const vq::Outcome empresa = runner.Executar(vq::brasil::EmpresaConsultar, {{"id", kEmpresa}});
    EXPECT_EQ(vq::MemberText(empresa.json, "nome").value(), "Mercado São João");
    const vq::Outcome certificado = runner.Executar(vq::brasil::EmpresaInfoCertificado, {{"id", kEmpresa}});
    EXPECT_EQ(plat::Base64Decode(vq::MemberText(certificado.json, "certificado").value()), pfx);
    EXPECT_EQ(runner.Executar(vq::nfce::SerieListar).Items().size(), 1u);
    // Gives each argument the row's path uses. The filters not wanted here are given as empty
    // text.
    const vq::Outcome notas = runner.Executar(
        vq::nfce::NotaFiscalList, {{"dataEmissaoInicio", "2025-03-01"}, {"dataEmissaoFim", "2025-03-31"},
                                   {"dataCancelamentoInicio", ""}, {"dataCancelamentoFim", ""}, {"id", ""},
                                   {"integrado", ""}, {"situacao", ""}});
    EXPECT_EQ(notas.Items().size(), 1u);
    // The XML comes back as Base64 in the outcome.
    EXPECT_EQ(plat::Base64Decode(runner.Executar(vq::nfce::NotaFiscalXmlDestinatario, {{"chave", kChave}}).base64),
              "<nfeProc><NFe/><protNFe/></nfeProc>");
    // Another company is not known there: the 404 the emitter preparation looks for.
    try {
        runner.Executar(vq::brasil::EmpresaConsultar, {{"id", "outra"}});
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 404);
    }
    TVelquarineClientAuth::ClearTokenCache();
    // Stop returns the program's exit status, which must be 0, and the program must report that it
    // ended.
    EXPECT_EQ(programa.Stop(), 0) << programa.Output();
    EXPECT_NE(programa.Output().find("encerrado"), std::string::npos);
}

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "cloudclient/json/json_modelo.h"
#include "cloudclient/models/modelos.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

using namespace vq;
using testing_tmp::ScratchFolder;

namespace {
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\">\r\n"
    "<xNome>Açougue São João</xNome>\r\n<infAdic>linha 1\nlinha 2</infAdic></nfeProc>";
}

TEST(Arquivo, FilesBecomeOneLineOfBase64) {
    ScratchFolder dir;
    const std::string cem(100, '\x5a');
    plat::WriteFileAtomic(dir / "cem.bin", cem);
    plat::WriteFileAtomic(dir / "vazio.bin", "");
    const std::string b64 = TPluginModeloArquivo::ToBase64(dir / "cem.bin");
    EXPECT_EQ(b64.size(), 136u);
    EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(TPluginModeloArquivo::ToBase64(dir / "vazio.bin"), "");

    const auto arquivo = TPluginModeloArquivo::LoadFromFile(dir / "cem.bin", true);
    EXPECT_EQ(arquivo->fileName(), "cem.bin");
    EXPECT_EQ(arquivo->content(), b64);
    EXPECT_FALSE(plat::FileExists(dir / "cem.bin"));  // deleted once read
    EXPECT_EQ(ModelToJsonString(*arquivo), R"({"fileName":"cem.bin","content":")" + b64 + "\"}");
}

TEST(Arquivo, MissingFilesRaiseNamingThem) {
    ScratchFolder dir;
    const std::string nome = dir / "nao_existe.xml";
    try {
        TPluginModeloArquivo::LoadFromFile(nome, true);
        FAIL();
    } catch (const plat::EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Arquivo " + nome + " não encontrado");
    }
    try {
        TPluginModeloArquivo::ToBase64(nome);
        FAIL();
    } catch (const plat::EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Arquivo " + nome + " não encontrado.");
    }
    TVelquarineModeloCertificadoDigital cert;
    cert.fileName(nome);
    EXPECT_THROW(cert.ToBase64(), plat::EFileError);
}

// A note's XML goes into Base64 as its own UTF-8 bytes and comes back byte for byte, line
// breaks included: a signed note that carries one stays valid, which a decode that dropped
// every CR and LF, or that went through the ANSI code page, would break.
TEST(Arquivo, ContentKeepsItsBytes) {
    const auto arquivo = TPluginModeloArquivo::ContentToBase64(kXml);
    EXPECT_EQ(arquivo->fileName(), "");
    EXPECT_EQ(plat::Base64Decode(arquivo->content()), kXml);
    EXPECT_EQ(arquivo->decode(), kXml);

    // the Base64 text's own line breaks (stored contents keep one every 76 characters) go
    TPluginModeloArquivo quebrado;
    quebrado.content(plat::Base64EncodeLines(kXml, 76));
    ASSERT_NE(quebrado.content().find("\r\n"), std::string::npos);
    EXPECT_EQ(quebrado.decode(), kXml);
    // through JSON and back as well
    EXPECT_EQ(JsonParaModelo<TPluginModeloArquivo>(ModelToJsonObject(*arquivo)).decode(), kXml);
}

TEST(Arquivo, StreamsFromTheirPosition) {
    std::istringstream s("abcdef");
    s.seekg(3);
    EXPECT_EQ(TPluginModeloArquivo::StreamToBase64(&s), plat::Base64Encode("def"));
    EXPECT_EQ(TPluginModeloArquivo::StreamToBase64(&s), "");  // at its end
    EXPECT_EQ(TPluginModeloArquivo::StreamToBase64(nullptr), "");
    std::istringstream x(kXml);
    EXPECT_EQ(TPluginModeloArquivo::LoadFromStream(x)->decode(), kXml);
    auto stream = TPluginModeloArquivo::Base64ToStream(plat::Base64Encode("xyz"));
    EXPECT_EQ(stream->str(), "xyz");
    EXPECT_EQ(stream->tellg(), 0);

    TVelquarineModeloAnexo anexo;
    EXPECT_EQ(anexo.GetStream(), nullptr);
    std::istringstream pdf("%PDF-1.4");
    pdf.seekg(0, std::ios::end);
    anexo.SetStream(pdf);  // rewound first
    EXPECT_EQ(anexo.GetStream()->str(), "%PDF-1.4");
}

TEST(Arquivo, WritesFilesWhole) {
    ScratchFolder dir;
    TPluginModeloArquivo arquivo;
    arquivo.fileName("nota.xml").content(plat::Base64Encode(kXml));
    arquivo.saveToFile(dir / "outra.xml");
    EXPECT_EQ(plat::ReadFileBytes(dir / "outra.xml"), kXml);

    // an empty name writes to the model's own, from the current folder
    const auto antes = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    arquivo.saveToFile("");
    std::filesystem::current_path(antes);
    EXPECT_EQ(plat::ReadFileBytes(dir / "nota.xml"), kXml);

    TPluginModeloArquivo::ToFile("um\ndois\r\ntrês", dir / "linhas.txt");
    EXPECT_EQ(plat::ReadFileBytes(dir / "linhas.txt"), "um\r\ndois\r\ntrês\r\n");
}

// A certificate fetched from the cloud is a private key: its file is its owner's alone.
TEST(Arquivo, CertificatesAreWrittenForTheirOwnerAlone) {
    ScratchFolder dir;
    const std::string pfx("\x30\x82\x01\x00\xff\x00pfx", 9);
    TVelquarineModeloCertificadoDigital cert;
    cert.certificado(plat::Base64Encode(pfx));
    const std::string destino = dir / "Certificados/abc.pfx";
    cert.SaveToFile(destino);
    EXPECT_EQ(plat::ReadFileBytes(destino), pfx);
    struct stat st {};
    ASSERT_EQ(stat(destino.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TVelquarineModeloCertificadoDigital enviado;
    enviado.fileName(destino).password("s");
    enviado.ToBase64();
    EXPECT_EQ(enviado.certificado(), cert.certificado());
}

#include <gtest/gtest.h>

#include <zip.h>

#include <functional>
#include <thread>

#include "fakes/error_message.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/zip.h"
#include "scratch_folder.h"

using namespace plat;
using testing_tmp::ScratchFolder;

namespace {

// Builds an archive with libzip directly, entry names unchecked: what a hostile or
// damaged archive can hold.
void WriteRawZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

TEST(Zip, RoundTrip) {
    ScratchFolder tmp;
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 7);
    const std::string path = tmp / "out.zip";
    {
        ZipWriter w(path);
        w.Add("nota.xml", "<NFe>ação</NFe>");
        w.Add("vazio.txt", "");
        w.Add("pasta/dados.bin", binary);
        EXPECT_EQ(w.Count(), 3u);
        w.Commit();
    }
    const ZipReader r = ZipReader::FromFile(path);
    EXPECT_EQ(r.EntryNames(), (std::vector<std::string>{"nota.xml", "vazio.txt", "pasta/dados.bin"}));
    EXPECT_EQ(r.Read("nota.xml"), "<NFe>ação</NFe>");
    EXPECT_EQ(r.Read("vazio.txt"), "");
    EXPECT_EQ(r.Read("pasta/dados.bin"), binary);
    EXPECT_THROW(r.Read("missing"), Exception);
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"out.zip"});

    ExtractZip(r, tmp / "x");
    EXPECT_EQ(ReadFileBytes(tmp / "x/nota.xml"), "<NFe>ação</NFe>");
    EXPECT_EQ(ReadFileBytes(tmp / "x/pasta/dados.bin"), binary);
    // extracting again overwrites
    WriteFileAtomic(tmp / "x/nota.xml", "changed");
    ExtractZip(ZipReader::FromBytes(ReadFileBytes(path)), tmp / "x");
    EXPECT_EQ(ReadFileBytes(tmp / "x/nota.xml"), "<NFe>ação</NFe>");
}

TEST(Zip, EmptyArchiveAndUncommittedWriter) {
    ScratchFolder tmp;
    const std::string path = tmp / "empty.zip";
    {
        ZipWriter w(path);
        w.Commit();
    }
    EXPECT_TRUE(ZipReader::FromFile(path).EntryNames().empty());
    WriteFileAtomic(tmp / "old.zip", "old");
    {
        ZipWriter w(tmp / "old.zip");
        w.Add("a.txt", "a");
    }  // no Commit: the old file stays, no temporary is left
    EXPECT_EQ(ReadFileBytes(tmp / "old.zip"), "old");
    EXPECT_EQ(ListFiles(tmp.Path()), (std::vector<std::string>{"empty.zip", "old.zip"}));
}

// The archive written as it goes is, byte for byte, the one built in memory with the same
// time, entries compressed on other threads included; the writer's buffer is passed by one
// entry larger than it.
TEST(Zip, WriterGivesTheBytesOfTheBuilder) {
    ScratchFolder tmp;
    const TDateTime quando = EncodeDateTime(2026, 3, 31, 23, 59, 58, 0);
    std::string grande;
    for (int i = 0; grande.size() < 3u << 20; ++i) grande += Format("<det nItem=\"%d\"><prod>%d</prod></det>", i, i * 7919 % 1000);
    const std::vector<std::pair<std::string, std::string>> entradas = {
        {"1/a.xml", "<NFe>ação</NFe>"}, {"vazio.txt", ""}, {"2/grande.xml", grande}, {"SemSerie/b.xml", "b"}};
    ZipBuilder builder(quando);
    for (const auto& [nome, bytes] : entradas) builder.Add(nome, bytes);
    const std::string esperado = builder.Finish();

    const std::string path = tmp / "out.zip";
    ZipWriter w(path, quando);
    w.Add(entradas[0].first, entradas[0].second);
    std::thread([&] { w.Add(ZipEntry::Deflate(entradas[1].first, entradas[1].second)); }).join();
    ZipEntry pronto;
    std::thread([&] { pronto = ZipEntry::Deflate(entradas[2].first, entradas[2].second); }).join();
    w.Add(std::move(pronto));
    w.Add(entradas[3].first, entradas[3].second);
    EXPECT_EQ(w.Count(), 4u);
    EXPECT_EQ(ListFiles(tmp.Path()).size(), 1u);  // the temporary, not yet the archive
    EXPECT_FALSE(FileExists(path));
    w.Commit();
    EXPECT_TRUE(ReadFileBytes(path) == esperado);
    EXPECT_EQ(ZipReader::FromFile(path).Read("2/grande.xml"), grande);
    EXPECT_EQ(ListFiles(tmp.Path()), std::vector<std::string>{"out.zip"});
}

// A folder that does not exist: the entries are still taken and checked, and Commit raises,
// leaving nothing. A name taken by a folder: Commit raises and removes its temporary.
TEST(Zip, WriterThatCannotWriteRaisesAtCommitAndLeavesNothing) {
    ScratchFolder tmp;
    {
        ZipWriter w(tmp / "nao/existe.zip");
        w.Add("a.txt", "a");
        EXPECT_THROW(w.Add("../a.txt", "a"), Exception);
        EXPECT_EQ(w.Count(), 1u);
        EXPECT_THROW(w.Commit(), EFileError);
    }
    EXPECT_FALSE(DirectoryExists(tmp / "nao"));
    ASSERT_TRUE(ForceDirectories(tmp / "pasta.zip"));
    {
        ZipWriter w(tmp / "pasta.zip");
        w.Add("a.txt", "a");
        EXPECT_THROW(w.Commit(), EFileError);
    }
    EXPECT_TRUE(ListFiles(tmp.Path()).empty());
    EXPECT_TRUE(DirectoryExists(tmp / "pasta.zip"));
}

TEST(Zip, WriterRefusesNamesLeavingTheRoot) {
    ScratchFolder tmp;
    ZipWriter w(tmp / "w.zip");
    for (const char* name : {"../x", "/x", "a/../../x", "a\\b", "C:x", "", "dir/"})
        EXPECT_THROW(w.Add(name, "x"), Exception) << name;
}

TEST(Zip, SafeEntryNames) {
    struct Case { const char* name; bool safe; };
    const Case cases[] = {{"a.xsd", true}, {"sub/a.xsd", true}, {"sub/", true}, {"a..b", true},
                          {"./a", true}, {"..", false}, {"../a", false}, {"a/../../b", false},
                          {"a/..", false}, {"/etc/passwd", false}, {"..\\a", false},
                          {"C:/a", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(Zip, ExtractionRefusesEntriesThatLeaveTheFolder) {
    ScratchFolder tmp;
    const std::string target = tmp / "dest";
    for (const char* evil : {"../evil.txt", "sub/../../evil.txt", "/tmp/zq-evil-absolute.txt", "..\\evil.txt"}) {
        const std::string archive = tmp / "evil.zip";
        WriteRawZip(archive, {{"good.txt", "good"}, {evil, "evil"}});
        ASSERT_EQ(ZipReader::FromFile(archive).EntryNames().size(), 2u);
        EXPECT_THROW(ExtractZip(ZipReader::FromFile(archive), target), Exception) << evil;
        // nothing of the archive was written, inside or outside the folder
        EXPECT_FALSE(FileExists(tmp / "evil.txt")) << evil;
        EXPECT_FALSE(FileExists(target + "/good.txt")) << evil;
        EXPECT_FALSE(FileExists("/tmp/zq-evil-absolute.txt"));
    }
}

// A damaged archive is refused saying why in Portuguese, libzip's words after it as detail; from
// a file, naming the file. An entry whose data is damaged is refused as it is read, naming the
// archive's file when it came from one.
TEST(Zip, DamagedArchive) {
    ScratchFolder tmp;
    const std::string texto = tmp / "texto.zip", cortado = tmp / "cortado.zip", missing = tmp / "missing.zip",
                      comprimido = tmp / "comprimido.zip", crc = tmp / "crc.zip";
    WriteFileAtomic(texto, "not a zip at all");
    std::string inteiro;
    {
        ZipBuilder b(EncodeDateTime(2024, 5, 20, 10, 0, 0, 0));
        std::string dados;
        for (int i = 0; i < 5000; ++i) dados += std::to_string(i * 7919 % 1000) + ";";
        b.Add("dados.txt", dados);
        inteiro = b.Finish();
    }
    WriteFileAtomic(cortado, inteiro.substr(0, inteiro.size() - 10));
    // the compressed bytes of the entry overwritten in their middle
    std::string danificado = inteiro;
    for (std::size_t i = 200; i < 260; ++i) danificado[i] = '\xFF';
    WriteFileAtomic(comprimido, danificado);
    // the CRC the central directory records for the entry, off by one bit
    std::string outroCrc = inteiro;
    outroCrc[outroCrc.find("PK\x01\x02") + 16] ^= 1;
    WriteFileAtomic(crc, outroCrc);
    const std::string naoZip = "o arquivo não é um zip (libzip: Not a zip archive).";
    const struct {
        const char* nome;
        std::function<void()> ler;
        std::string recusa;
    } casos[] = {
        {"bytes that are no zip", [] { ZipReader::FromBytes("not a zip at all"); }, "Arquivo zip inválido: " + naoZip},
        {"a file that is no zip", [&] { ZipReader::FromFile(texto); },
         "Não foi possível ler o arquivo \"" + texto + "\" como zip: " + naoZip},
        {"a file cut short", [&] { ZipReader::FromFile(cortado); },
         "Não foi possível ler o arquivo \"" + cortado + "\" como zip: " + naoZip},
        {"a missing file", [&] { ZipReader::FromFile(missing); },
         "Não foi possível abrir o arquivo \"" + missing + "\": o arquivo ou a pasta não existe."},
        {"a file whose entry's compressed data is damaged", [&] { ZipReader::FromFile(comprimido).Read("dados.txt"); },
         "Não foi possível ler a entrada \"dados.txt\" do arquivo \"" + comprimido +
             "\": os dados comprimidos de uma entrada estão danificados (libzip: Zlib error: data error)."},
        {"a file whose entry's CRC does not match", [&] { ZipReader::FromFile(crc).Read("dados.txt"); },
         "Não foi possível ler a entrada \"dados.txt\" do arquivo \"" + crc +
             "\": os dados de uma entrada estão danificados (CRC não confere) (libzip: CRC error)."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(fakes::MessageOf<Exception>(c.ler), c.recusa);
    }
    const ZipReader r = ZipReader::FromBytes(danificado);
    EXPECT_EQ(fakes::MessageOf<Exception>([&] { r.Read("dados.txt"); }),
              "Não foi possível ler a entrada \"dados.txt\" do arquivo zip: os dados comprimidos de uma entrada "
              "estão danificados (libzip: Zlib error: data error).");
}

/*
 * Reads zip archives through libzip and extracts them to a folder, turning each libzip failure
 * into a Portuguese plat::Exception. FromFile and FromBytes both go through Open, which keeps the
 * archive's bytes in Impl so that the buffer source libzip reads from stays valid for the
 * archive's whole life. EntryNames and Read query that open archive. ExtractZip checks every name
 * with IsSafeEntryName before it creates the folder, then writes the entries one by one.
 */
#include "platform/zip.h"

#include <zip.h>

#include <cstdio>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_reason.h"

namespace plat {

namespace {

// libzip's error in Portuguese, libzip's own text after it as detail: "o arquivo não é um zip
// (libzip: Not a zip archive)". A system error behind it (a read that failed) is said as the
// system's reason.
std::string ZipReason(zip_error_t* err) {
    // `why` stays null for any code not listed, so the fallback below names the bare number, as in
    // "erro 42 do libzip".
    const char* why = nullptr;
    switch (zip_error_code_zip(err)) {
        case ZIP_ER_NOZIP: why = "o arquivo não é um zip"; break;
        case ZIP_ER_INCONS: why = "o arquivo zip está danificado (seus registros não batem)"; break;
        case ZIP_ER_EOF: why = "o arquivo zip termina antes do fim dos seus dados"; break;
        case ZIP_ER_CRC: why = "os dados de uma entrada estão danificados (CRC não confere)"; break;
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA: why = "os dados comprimidos de uma entrada estão danificados"; break;
        case ZIP_ER_MULTIDISK: why = "o arquivo zip é de vários volumes, que o programa não lê"; break;
        case ZIP_ER_COMPNOTSUPP: why = "uma entrada usa um método de compressão que o programa não lê"; break;
        case ZIP_ER_ENCRNOTSUPP: why = "uma entrada usa uma criptografia que o programa não lê"; break;
        case ZIP_ER_NOPASSWD: why = "uma entrada está protegida por senha"; break;
        case ZIP_ER_WRONGPASSWD: why = "a senha da entrada está errada"; break;
        case ZIP_ER_NOENT: why = "a entrada não existe"; break;
        case ZIP_ER_MEMORY: why = "memória insuficiente"; break;
        case ZIP_ER_INVAL: why = "argumento inválido"; break;
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL: why = "erro de leitura"; break;
        default: break;
    }
    std::string reason = why ? why : Format("erro %d do libzip", zip_error_code_zip(err));
    // Only a system-type error with a nonzero code gets the system's reason added; other error
    // types carry no such code.
    if (zip_error_system_type(err) == ZIP_ET_SYS && zip_error_code_system(err) != 0)
        reason += ": " + SystemReason(zip_error_code_system(err));
    return reason + " (libzip: " + zip_error_strerror(err) + ")";
}

// The reason of the last failure of an archive or of an entry's reading.
std::string ZipReason(zip_t* archive) { return ZipReason(zip_get_error(archive)); }
std::string ZipReason(zip_file_t* file) { return ZipReason(zip_file_get_error(file)); }

}  // namespace

struct ZipReader::Impl {
    // The buffer source is made with freep 0, so libzip neither frees nor owns these bytes: they
    // must live as long as `archive` does.
    std::string bytes;  // keeps the memory source alive
    std::string path;   // the file it was read from; empty for bytes
    zip_t* archive = nullptr;
    // The archive in the refusals of its entries: its file, when it came from one.
    std::string Archive() const { return path.empty() ? "arquivo zip" : Format("arquivo \"%s\"", path); }
    // The destructor body runs before any member is destroyed, so the archive is discarded while
    // `bytes` still holds the data it reads.
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::FromFile(const std::string& path) { return Open(ReadFileBytes(path), path); }

ZipReader ZipReader::FromBytes(std::string bytes) { return Open(std::move(bytes), {}); }

// `err` must be finalized on every path: `refuse` does it before each throw, and the success path
// does it after opening.
ZipReader ZipReader::Open(std::string bytes, const std::string& path) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->path = path;
    const std::string refusal =
        path.empty() ? "Arquivo zip inválido: " : Format("Não foi possível ler o arquivo \"%s\" como zip: ", path);
    zip_error_t err;
    zip_error_init(&err);
    const auto refuse = [&] {
        std::string reason = ZipReason(&err);
        zip_error_fini(&err);
        return Exception(refusal + reason + ".");
    };
    zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &err);
    if (!src) throw refuse();
    impl->archive = zip_open_from_source(src, ZIP_RDONLY, &err);
    // On failure zip_open_from_source leaves the source with the caller, so it is freed here. On
    // success the archive owns it and zip_discard frees it.
    if (!impl->archive) {
        zip_source_free(src);
        throw refuse();
    }
    zip_error_fini(&err);
    // Moving the unique_ptr does not move the string, so the source's pointer into impl->bytes
    // stays valid.
    return ZipReader(std::move(impl));
}

std::vector<std::string> ZipReader::EntryNames() const {
    std::vector<std::string> names;
    const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // A null name is kept as an empty string, so each position in the list still matches the
        // entry's index in the archive.
        const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::string ZipReader::Read(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(impl_->archive, name.c_str(), 0, &st) != 0)
        throw Exception(Format("Entrada \"%s\" não encontrada no %s.", name, impl_->Archive()));
    zip_file_t* f = zip_fopen(impl_->archive, name.c_str(), 0);
    if (!f)
        throw Exception(Format("Não foi possível abrir a entrada \"%s\" do %s: %s.", name, impl_->Archive(),
                               ZipReason(impl_->archive)));
    std::string data;
    // The size is reserved only when the stat reports it as valid; otherwise the string grows as
    // chunks arrive.
    if (st.valid & ZIP_STAT_SIZE) data.reserve(static_cast<std::size_t>(st.size));
    char buf[65536];
    while (true) {
        // zip_fread gives 0 at the end and a negative count on a failure, such as a damaged entry
        // found while reading.
        const zip_int64_t n = zip_fread(f, buf, sizeof buf);
        if (n < 0) {
            // The reason is taken before zip_fclose, which frees the file together with its error.
            const std::string reason = ZipReason(f);
            zip_fclose(f);
            throw Exception(Format("Não foi possível ler a entrada \"%s\" do %s: %s.", name, impl_->Archive(), reason));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
    return data;
}

// For example, "a/../b" fails on its ".." part, and "C:x" fails on the colon after its first
// character. "a/b/" passes, because its trailing empty part is allowed.
bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    // The condition `<=` lets the empty part after a final '/' be visited. Setting `start` to `end
    // + 1` past the end then stops the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Every name is checked before the folder is created, so one unsafe name anywhere means nothing is
// written at all.
void ExtractZip(const ZipReader& zip, const std::string& folder) {
    const std::vector<std::string> names = zip.EntryNames();
    for (const auto& name : names)
        if (!IsSafeEntryName(name))
            throw Exception(Format("Entrada \"%s\" do arquivo zip sai da pasta de destino.", name));
    if (!ForceDirectories(folder)) throw EFileError(Format("Não foi possível criar a pasta \"%s\".", folder));
    for (const auto& name : names) {
        const std::string target = JoinPath(folder, name);
        // `back()` is reached only for non-empty names, because IsSafeEntryName has already
        // refused any empty one.
        if (name.back() == '/') {
            ForceDirectories(target);
            continue;
        }
        const std::string dir = ExtractFileDir(target);
        if (!dir.empty()) ForceDirectories(dir);
        WriteFileAtomic(target, zip.Read(name));
    }
}

}  // namespace plat

#pragma once
// Zip archives: reading over libzip, writing with zlib.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/datetime.h"

namespace plat {

class TemporaryFile;

// Reads an archive held in memory or in a file. A damaged archive raises plat::Exception saying
// why in Portuguese, libzip's words after it as detail ("Arquivo zip inválido: o arquivo não é
// um zip (libzip: Not a zip archive)."); from a file, every refusal names the file, the
// archive's and each entry's ("Não foi possível ler a entrada "<name>" do arquivo "<path>":
// <reason>."), and a file that cannot be read raises plat::EFileError.
class ZipReader {
public:
    static ZipReader FromFile(const std::string& path);
    static ZipReader FromBytes(std::string bytes);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    std::vector<std::string> EntryNames() const;  // in archive order, folders included
    // Raises when missing, or when its data cannot be read (damaged), saying why.
    std::string Read(const std::string& name) const;

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    // `path`: the file the bytes were read from, named in every refusal; empty for bytes.
    static ZipReader Open(std::string bytes, const std::string& path);
    std::unique_ptr<Impl> impl_;
};

// True when an entry name stays inside the folder it is extracted to: relative, no ".."
// step, no backslash, no drive letter, not empty.
bool IsSafeEntryName(std::string_view name);

// Extracts every entry into `folder` (created when missing), overwriting existing files;
// each file is written whole (temporary file, then rename). An entry whose name would
// leave the folder raises before anything of it is written.
void ExtractZip(const ZipReader& zip, const std::string& folder);

// The bytes compressed as one gzip member (RFC 1952).
std::string GzipCompress(std::string_view bytes);

// An entry compressed and ready to be written: made on any thread (ZipEntry::Deflate), added
// to an archive on the archive's own.
struct ZipEntry {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0;      // uncompressed
    std::string deflated;   // the bytes compressed with Deflate at the default level

    // Names that would leave the archive's root (IsSafeEntryName) or name a folder, and files
    // of 4 GiB or more, are refused with plat::Exception.
    static ZipEntry Deflate(std::string name, std::string_view bytes);
};

// Builds an archive in memory: each entry is compressed with Deflate as it is added, so
// the archive holds only compressed bytes until it is finished. Entry names are UTF-8
// (flagged so); past 65,535 entries or 4 GiB the archive takes the Zip64 records.
class ZipBuilder {
public:
    // `modified`: the date and time recorded for every entry (local time).
    explicit ZipBuilder(TDateTime modified);
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Adds a file entry (see ZipEntry::Deflate for what is refused).
    void Add(const std::string& name, std::string_view bytes) { Add(ZipEntry::Deflate(name, bytes)); }
    void Add(ZipEntry entry);
    std::size_t Count() const { return entries_.size(); }
    // Writes the central directory and gives the whole archive; the builder is spent.
    std::string Finish();

    // Where each entry went, for the central directory.
    struct Entry {
        std::string name;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t offset = 0;  // of the local header
    };

private:
    std::string data_;
    std::vector<Entry> entries_;
    uint16_t dosTime_ = 0, dosDate_ = 0;
    bool finished_ = false;
};

// An archive written to `path` as its entries come, the same bytes ZipBuilder would give:
// into a TemporaryFile beside `path` (same folder, so the final rename is atomic: owner only
// while it waits, locked as in use, found and removed at the next export of the same file when
// a killed export left it), put in place at Commit. Memory holds only the central directory's
// records (names, sizes), never the archive. Destroyed without Commit, or when Commit fails, it removes the
// temporary and leaves `path` as it was.
//
// When the temporary cannot be made (a folder that does not exist, one not writable), the
// entries are still taken and checked, and Commit raises that error: the caller's own work
// runs to its end before the file is found unwritable, as when the archive was built whole
// first. Errors are plat::EFileError naming `path`.
class ZipWriter {
public:
    explicit ZipWriter(std::string path, TDateTime modified = Now());
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void Add(const std::string& name, std::string_view bytes) { Add(ZipEntry::Deflate(name, bytes)); }
    // An entry compressed elsewhere (on another thread), written now, after those added before.
    void Add(ZipEntry entry);
    std::size_t Count() const { return entries_.size(); }
    // Writes the central directory, flushes the file to disk and renames it over `path` (with the
    // mode of any new file, 0644 less the umask).
    void Commit();

private:
    void Write(std::string_view bytes);  // through the buffer
    void WriteOut(std::string_view bytes);
    void Flush();

    std::string path_;
    std::unique_ptr<TemporaryFile> temp_;  // none when it could not be made, or after a failed write
    std::string openError_;  // why there is no temporary
    std::string buffer_;
    uint64_t written_ = 0;   // bytes of the archive so far, the buffer's included
    std::vector<ZipBuilder::Entry> entries_;
    uint16_t dosTime_ = 0, dosDate_ = 0;
    bool finished_ = false;
};

}  // namespace plat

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

// Reads an archive held in memory or in a file. Raises plat::Exception on a damaged archive.
class ZipReader {
public:
    static ZipReader FromFile(const std::string& path);
    static ZipReader FromBytes(std::string bytes);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    std::vector<std::string> EntryNames() const;  // in archive order, folders included
    std::string Read(const std::string& name) const;  // raises when missing

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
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

// Builds an archive in memory: each entry is compressed with Deflate as it is added, so
// the archive holds only compressed bytes until it is finished. Entry names are UTF-8
// (flagged so); past 65,535 entries or 4 GiB the archive takes the Zip64 records.
class ZipBuilder {
public:
    // `modified`: the date and time recorded for every entry (local time).
    explicit ZipBuilder(TDateTime modified);
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Adds a file entry. Names that would leave the archive's root (IsSafeEntryName) or
    // name a folder are refused with plat::Exception.
    void Add(const std::string& name, std::string_view bytes);
    std::size_t Count() const { return entries_.size(); }
    // Writes the central directory and gives the whole archive; the builder is spent.
    std::string Finish();

private:
    struct Entry {
        std::string name;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t offset = 0;  // of the local header
    };
    std::string data_;
    std::vector<Entry> entries_;
    uint16_t dosTime_ = 0, dosDate_ = 0;
    bool finished_ = false;
};

// An archive written whole to `path` at Commit (temporary file, then rename). Destroyed
// without Commit, it writes nothing and leaves `path` as it was.
class ZipWriter {
public:
    explicit ZipWriter(std::string path, TDateTime modified = Now());
    void Add(const std::string& name, std::string_view bytes) { builder_.Add(name, bytes); }
    std::size_t Count() const { return builder_.Count(); }
    void Commit();

private:
    std::string path_;
    ZipBuilder builder_;
};

}  // namespace plat

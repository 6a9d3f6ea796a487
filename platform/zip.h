#pragma once
// Zip archives over libzip.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Builds an archive into a temporary file beside `path`; Commit renames it over `path`.
// Destroyed without Commit, it removes the temporary file and leaves `path` as it was.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a file entry compressed with Deflate. Names that would leave the archive's
    // root are refused with plat::Exception.
    void Add(const std::string& name, std::string bytes);
    std::size_t Count() const;
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat

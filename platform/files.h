#pragma once
// Files and folders. Paths are native (forward slashes); folder names that the program
// writes with backslashes go through NativePath first.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The program folder: the running executable's folder, with a trailing separator.
std::string ProgramFolder();
// Tests point the program folder elsewhere; an empty text restores the executable's.
void OverrideProgramFolder(const std::string& folder);
// The running executable's file name without its folder; empty when it cannot be read.
std::string ProgramFileName();

// "Plugin\Ibira\Esquemas\vm60\" -> "Plugin/Ibira/Esquemas/vm60/".
std::string NativePath(std::string_view path);
// Joins with exactly one separator between the two.
std::string JoinPath(std::string_view a, std::string_view b);
std::string IncludeTrailingSeparator(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileDir(std::string_view path);  // without trailing separator

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFileIfExists(const std::string& path);
// Files (not folders) directly in a folder, names only, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// Whole-file reading; raises EFileError naming the path and the system's reason.
std::string ReadFileBytes(const std::string& path);
// Who may read a file the program writes: everyone (mode 0644), or its owner alone (0600), for
// files that hold a private key (PFX, key files).
enum class FileAccess { Shared, OwnerOnly };

// Whole-file writing: a temporary file in the same folder, flushed, then renamed over the
// target, so readers see the old file or the new one and never a half-written one. The file
// has the mode of `access` from its creation on, whatever the file it replaces had.
// Raises EFileError on failure and leaves the old file untouched.
void WriteFileAtomic(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Shared);
// A file written now and put in place later, for a file that must appear only once what it
// belongs to is committed (a database row, say): the constructor writes the bytes to a
// temporary sibling and flushes them (EFileError on failure, nothing left behind); Commit
// renames it over the target; dropped without Commit, it removes the temporary, so the target
// keeps what it had, an earlier good file included.
class StagedFile {
public:
    StagedFile(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Shared);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& Path() const { return path_; }
    // Raises EFileError when the rename fails; the temporary is removed then too.
    void Commit();

private:
    std::string path_, temp_;
};

// An exclusive lock on a file, for work that must run once per folder at a time: held from
// TryLock until the object goes, or until the process ends however it ends (the system drops
// it with the process, a crash included, so no stale lock is ever left). The file is created
// (empty) when missing and stays.
class FileLock {
public:
    // Null when another holder (another process, or another FileLock of this one) has it; raises
    // EFileError when the file cannot be opened.
    static std::unique_ptr<FileLock> TryLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

// Appends to the file, creating it when missing; raises EFileError on failure.
void AppendToFile(const std::string& path, std::string_view bytes);

// A file appended to line after line, kept open between appends: a log of one line per note
// would otherwise open and close its file tens of thousands of times. Each append checks that
// the path still names the open file (not removed, renamed or replaced meanwhile) and opens
// it again when it does not, creating its folder when missing; each line reaches the file
// when Append returns. One appender serves one thread at a time.
class AppendingFile {
public:
    AppendingFile() = default;
    ~AppendingFile();
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    // Appends to `path` (a path other than the last one's closes that file); raises EFileError.
    void Append(const std::string& path, std::string_view bytes);

private:
    void Close();
    int fd_ = -1;
    std::string path_;
    uint64_t device_ = 0, inode_ = 0;
};
// A unique temporary file name next to `path` (same folder, so rename is atomic).
std::string TempSiblingPath(const std::string& path);

// The user's temporary folder ($TMPDIR or /tmp), with a trailing separator.
std::string TempFolder();
// The machine's name: $COMPUTERNAME when set, else the host name.
std::string ComputerName();

}  // namespace plat

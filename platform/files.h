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
// Something is at the path, whatever it is (a file, a folder, a FIFO, a device); a link is
// followed, so one that leads nowhere names nothing.
bool PathExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFileIfExists(const std::string& path);
// Files (not folders) directly in a folder, names only, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// Whole-file reading; raises EFileError naming the path and the system's reason.
std::string ReadFileBytes(const std::string& path);
// The bytes of a regular file for a reader that takes at most `limit` of them, read without
// ever waiting. The path must name a regular file: a folder, a FIFO (with a writer or not), a
// device or a socket is refused at once, its name and what it is said in an EFileError. Returns
// the file's size; its bytes go into `bytes` only when it holds no more than `limit` of them: a
// larger file is not read past the limit (a result above `limit` says so, `bytes` left empty).
// Raises EFileError as ReadFileBytes for a file that cannot be opened or read.
std::size_t ReadRegularFileUpTo(const std::string& path, std::size_t limit, std::string& bytes);
// Who may read a file the program writes: everyone (mode 0644), or its owner alone (0600), for
// files that hold a private key (PFX, key files).
enum class FileAccess { Shared, OwnerOnly };

// A file written beside its target and put in place by a rename once it is whole: how every
// file of the program is written (WriteFileAtomic, StagedFile, ZipWriter), so that readers see
// the old file or the new one and never a half-written one.
//
// Its name is the target's followed by ".parcial-<n>.tmp", n a slot from 0 to 15, so that a
// writer knows the temporaries of its own target, and those alone. While it waits it is its
// owner's alone (0600, whatever the umask: it may hold a whole archive of notes), and it is
// held under an exclusive lock on its descriptor (flock) for as long as it is open, by this
// process or any other; the system drops the lock with the process however it ends. Making one
// first removes the temporaries of the same target that nobody holds, which a writer killed (or
// left without power) before its rename leaves behind; one that a running writer holds is left
// alone, and two writers of one target at once each take their own slot.
class TemporaryFile {
public:
    // Raises EFileError naming the target when the temporary cannot be made.
    explicit TemporaryFile(std::string target);
    ~TemporaryFile();  // removes the temporary when it was not put in place
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Appends all of `bytes`. The three operations below raise EFileError naming the target, and
    // on any failure the temporary is removed and its descriptor closed.
    void Write(std::string_view bytes);
    // Flushes what was written to the disk.
    void Flush();
    // Gives the file the mode of `access` (0644 less the umask, as any new file; or exactly
    // 0600), renames it over the target, then flushes the folder so that the new name outlives a
    // power loss (a folder the filesystem cannot flush does not undo the rename).
    void PutInPlace(FileAccess access);

private:
    void Discard() noexcept;
    std::string target_, path_;
    int fd_ = -1;
};

// Tests put a failing disk in place of the system's fsync, which every flush above goes
// through (the file's and its folder's); null restores the system's.
using FileSyncFunction = int (*)(int fd);
void OverrideFileSync(FileSyncFunction sync);

// Whole-file writing through a TemporaryFile, flushed, then put in place. The file has the
// mode of `access` (see PutInPlace), whatever the file it replaces had. Raises EFileError on
// failure and leaves the old file untouched.
void WriteFileAtomic(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Shared);
// A file written now and put in place later, for a file that must appear only once what it
// belongs to is committed (a database row, say): the constructor writes the bytes to a
// TemporaryFile and flushes them (EFileError on failure, nothing left behind); Commit puts it
// in place; dropped without Commit, it removes the temporary, so the target keeps what it had,
// an earlier good file included. The temporary stays locked, and so recognised as in use, until
// then.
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
    std::string path_;
    FileAccess access_;
    std::unique_ptr<TemporaryFile> temp_;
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
// The user's temporary folder ($TMPDIR or /tmp), with a trailing separator.
std::string TempFolder();
// The machine's name: $COMPUTERNAME when set, else the host name.
std::string ComputerName();

}  // namespace plat

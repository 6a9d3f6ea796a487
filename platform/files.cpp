#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/system_reason.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}
std::string& overriddenFolder() {
    static std::string f;
    return f;
}

// "Não foi possível <verb> o arquivo "<path>": <the system's reason>."
EFileError Refusal(const char* verb, const std::string& path, int err) {
    return EFileError(Format("Não foi possível %s o arquivo \"%s\": %s.", verb, path, SystemReason(err)));
}

}  // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(folderMutex());
        if (!overriddenFolder().empty()) return overriddenFolder();
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return IncludeTrailingSeparator(fs::current_path().string());
    return IncludeTrailingSeparator(exe.parent_path().string());
}

std::string ProgramFileName() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

void OverrideProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex());
    overriddenFolder() = folder.empty() ? std::string() : IncludeTrailingSeparator(folder);
}

std::string NativePath(std::string_view path) {
    std::string r(path);
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
}

std::string IncludeTrailingSeparator(std::string_view path) {
    std::string r(path);
    if (r.empty() || r.back() != '/') r += '/';
    return r;
}

std::string JoinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    std::string r = IncludeTrailingSeparator(a);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    return r + std::string(b);
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t p = path.find_last_of('/');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileDir(std::string_view path) {
    const std::size_t p = path.find_last_of('/');
    if (p == std::string_view::npos) return std::string();
    return std::string(path.substr(0, p == 0 ? 1 : p));
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return DirectoryExists(path);
}

bool DeleteFileIfExists(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads the open file to its end, or until more than `limit` bytes came (a file that grows
// while read); closes it.
std::string ReadOpenFile(int fd, const std::string& path, std::size_t limit) {
    std::string data;
    char buf[65536];
    while (data.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw Refusal("ler", path, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

int OpenForReading(const std::string& path, int flags = 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) throw Refusal("abrir", path, errno);
    return fd;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
    return ReadOpenFile(OpenForReading(path), path, std::string().max_size());
}

namespace {

// What a path that is not a regular file names, for the refusal.
const char* WhatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return "é uma pasta, não um arquivo";
    if (S_ISFIFO(mode)) return "é um FIFO (pipe), não um arquivo comum";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "é um dispositivo, não um arquivo comum";
    if (S_ISSOCK(mode)) return "é um socket, não um arquivo comum";
    return "não é um arquivo comum";
}

}  // namespace

std::size_t ReadRegularFileUpTo(const std::string& path, std::size_t limit, std::string& bytes) {
    bytes.clear();
    // without waiting: opening a FIFO that has no writer would block until one comes
    const int fd = OpenForReading(path, O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw Refusal("ler", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFileError(Format("Não foi possível ler o arquivo \"%s\": %s.", path, WhatItIs(st.st_mode)));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return static_cast<std::size_t>(st.st_size);
    }
    // a regular file never waits for its bytes: the flag changes nothing from here
    std::string data = ReadOpenFile(fd, path, limit);
    if (data.size() > limit) return data.size();  // it grew while read
    bytes = std::move(data);
    return bytes.size();
}

namespace {

std::atomic<FileSyncFunction> fileSync{nullptr};

int SyncFile(int fd) {
    const FileSyncFunction sync = fileSync.load();
    return sync ? sync(fd) : ::fsync(fd);
}

// Writes all of `bytes` to `fd`, through short writes and interruptions; 0 or the errno.
int WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The process's umask, read without changing it.
mode_t CurrentUmask() {
    try {
        const std::string status = ReadFileBytes("/proc/self/status");
        const std::size_t at = status.find("\nUmask:");
        if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + at + 8, nullptr, 8) & 0777);
    } catch (const EFileError&) {
    }
    // without /proc: set and set back; a file another thread makes meanwhile is only made stricter
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

constexpr int kTemporarySlots = 16;

std::string TemporaryName(const std::string& target, int slot) { return Format("%s.parcial-%d.tmp", target, slot); }

// Takes the exclusive lock of the open file without waiting: 0, or the errno (EWOULDBLOCK when
// another open of it, in this process or another, holds it). The lock belongs to this open of
// the file and goes with its descriptor.
int LockOpenFile(int fd) {
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

// True when `path` still names the file open on `fd`.
bool NamesOpenFile(const std::string& path, int fd) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Removes the temporary `path` when nobody holds it: its writer ended before its rename. True
// when no file has the name afterwards. Anything but a plain file that this process may read is
// nobody's temporary and stays.
bool RemoveIfStale(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    bool removed = false;
    // checked under its lock: a writer renames or removes its temporary only while holding it
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockOpenFile(fd) == 0 && NamesOpenFile(path, fd))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

void OverrideFileSync(FileSyncFunction sync) { fileSync = sync; }

TemporaryFile::TemporaryFile(std::string target) : target_(std::move(target)) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        const std::string name = TemporaryName(target_, slot);
        // every slot is looked at, so that what a dead writer left goes whichever slot it had
        if (!RemoveIfStale(name) || fd_ >= 0) continue;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another writer took the slot meanwhile
            throw Refusal("criar", target_, errno);
        }
        // another writer's clean-up may have found it unlocked in the instant before the lock,
        // and removed it: then it is nobody's, and the next slot is tried
        if (LockOpenFile(fd) != 0 || !NamesOpenFile(name, fd)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = name;
        // exactly 0600, whatever the umask took away
        if (::fchmod(fd_, 0600) != 0) {
            const int err = errno;
            Discard();
            throw Refusal("criar", target_, err);
        }
    }
    if (fd_ < 0)
        throw EFileError(Format("Não foi possível criar o arquivo \"%s\". Há outras %d gravações dele em andamento.",
                                target_, kTemporarySlots));
}

TemporaryFile::~TemporaryFile() { Discard(); }

void TemporaryFile::Discard() noexcept {
    // removed while still locked, so that no clean-up can take it for another's
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    path_.clear();
    fd_ = -1;
}

void TemporaryFile::Write(std::string_view bytes) {
    if (fd_ < 0) throw EFileError(Format("Não foi possível gravar o arquivo \"%s\".", target_));
    if (const int err = WriteAll(fd_, bytes)) {
        Discard();
        throw Refusal("gravar", target_, err);
    }
}

void TemporaryFile::Flush() {
    if (fd_ < 0) throw EFileError(Format("Não foi possível gravar o arquivo \"%s\".", target_));
    if (SyncFile(fd_) != 0) {
        const int err = errno;
        Discard();
        throw Refusal("gravar", target_, err);
    }
}

void TemporaryFile::PutInPlace(FileAccess access) {
    if (fd_ < 0) throw EFileError(Format("Não foi possível criar o arquivo \"%s\".", target_));
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : (0644 & ~CurrentUmask());
    if (::fchmod(fd_, mode) != 0 || ::rename(path_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        Discard();
        throw Refusal("criar", target_, err);
    }
    path_.clear();
    ::close(fd_);  // flushed already; the lock goes with it
    fd_ = -1;
    const std::string folder = ExtractFileDir(target_);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    SyncFile(dir);
    ::close(dir);
}

void WriteFileAtomic(const std::string& path, std::string_view bytes, FileAccess access) {
    TemporaryFile file(path);
    file.Write(bytes);
    file.Flush();
    file.PutInPlace(access);
}

StagedFile::StagedFile(const std::string& path, std::string_view bytes, FileAccess access)
    : path_(path), access_(access), temp_(std::make_unique<TemporaryFile>(path)) {
    temp_->Write(bytes);
    temp_->Flush();
}

StagedFile::~StagedFile() = default;

void StagedFile::Commit() {
    if (!temp_) return;
    const std::unique_ptr<TemporaryFile> temp = std::move(temp_);
    temp->PutInPlace(access_);
}

std::unique_ptr<FileLock> FileLock::TryLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Refusal("abrir", path, errno);
    // the lock belongs to this open of the file: any other open, in this process too, is refused
    if (const int err = LockOpenFile(fd)) {
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        throw Refusal("bloquear", path, err);
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(fd_); }

void AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw Refusal("abrir", path, errno);
    const int err = WriteAll(fd, bytes);
    ::close(fd);
    if (err) throw Refusal("gravar", path, err);
}

AppendingFile::~AppendingFile() { Close(); }

void AppendingFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void AppendingFile::Append(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (fd_ >= 0 && (path != path_ || ::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
                     static_cast<uint64_t>(st.st_ino) != inode_))
        Close();
    if (fd_ < 0) {
        ForceDirectories(ExtractFileDir(path));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw Refusal("abrir", path, errno);
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw Refusal("abrir", path, err);
        }
        fd_ = fd;
        path_ = path;
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
    }
    if (const int err = WriteAll(fd_, bytes)) {
        Close();
        throw Refusal("gravar", path, err);
    }
}

std::string TempFolder() {
    const char* t = std::getenv("TMPDIR");
    return IncludeTrailingSeparator(t && *t ? t : "/tmp");
}

std::string ComputerName() {
    const char* c = std::getenv("COMPUTERNAME");
    if (c && *c) return c;
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
    return "localhost";
}

}  // namespace plat

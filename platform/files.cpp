#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/format.h"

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

std::string SysReason(int err) { return std::strerror(err); }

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

std::string ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError(Format("Não foi possível abrir o arquivo \"%s\". %s", path, SysReason(errno)));
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw EFileError(Format("Não foi possível ler o arquivo \"%s\". %s", path, SysReason(err)));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string TempSiblingPath(const std::string& path) {
    return Format("%s.tmp%08x%08x", path, Random().NextUInt32(), Random().NextUInt32());
}

namespace {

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

// Writes and flushes a new temporary sibling of `path`; returns its name.
std::string WriteTemporarySibling(const std::string& path, std::string_view bytes, FileAccess access) {
    const std::string tmp = TempSiblingPath(path);
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw EFileError(Format("Não foi possível criar o arquivo \"%s\". %s", path, SysReason(errno)));
    // exactly 0600, whatever the umask
    if (access == FileAccess::OwnerOnly && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EFileError(Format("Não foi possível criar o arquivo \"%s\". %s", path, SysReason(err)));
    }
    if (const int err = WriteAll(fd, bytes)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EFileError(Format("Não foi possível gravar o arquivo \"%s\". %s", path, SysReason(err)));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EFileError(Format("Não foi possível gravar o arquivo \"%s\". %s", path, SysReason(err)));
    }
    return tmp;
}

// Renames the temporary over `path`; on failure removes it and raises.
void PutInPlace(const std::string& tmp, const std::string& path) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EFileError(Format("Não foi possível criar o arquivo \"%s\". %s", path, SysReason(err)));
    }
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes, FileAccess access) {
    PutInPlace(WriteTemporarySibling(path, bytes, access), path);
}

StagedFile::StagedFile(const std::string& path, std::string_view bytes, FileAccess access)
    : path_(path), temp_(WriteTemporarySibling(path, bytes, access)) {}

StagedFile::~StagedFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void StagedFile::Commit() {
    if (temp_.empty()) return;
    const std::string tmp = std::move(temp_);
    temp_.clear();
    PutInPlace(tmp, path_);
}

std::unique_ptr<FileLock> FileLock::TryLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw EFileError(Format("Não foi possível abrir o arquivo \"%s\". %s", path, SysReason(errno)));
    // the lock belongs to this open of the file: any other open, in this process too, is refused
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        throw EFileError(Format("Não foi possível bloquear o arquivo \"%s\". %s", path, SysReason(err)));
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(fd_); }

void AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw EFileError(Format("Não foi possível abrir o arquivo \"%s\". %s", path, SysReason(errno)));
    const int err = WriteAll(fd, bytes);
    ::close(fd);
    if (err) throw EFileError(Format("Não foi possível gravar o arquivo \"%s\". %s", path, SysReason(err)));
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
        if (fd < 0) throw EFileError(Format("Não foi possível abrir o arquivo \"%s\". %s", path, SysReason(errno)));
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw EFileError(Format("Não foi possível abrir o arquivo \"%s\". %s", path, SysReason(err)));
        }
        fd_ = fd;
        path_ = path;
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
    }
    if (const int err = WriteAll(fd_, bytes)) {
        Close();
        throw EFileError(Format("Não foi possível gravar o arquivo \"%s\". %s", path, SysReason(err)));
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

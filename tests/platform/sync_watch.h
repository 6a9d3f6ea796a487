#pragma once
// The disk as the files' fsync meets it (plat::OverrideFileSync): what each sync was given, seen
// at that moment, and a disk whose file syncs fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace testing_sync {

struct Synced {
    int fd = -1;
    bool folder = false;
    unsigned mode = 0;               // the permission bits the file had then
    std::string path;                // what the descriptor named then
    std::vector<std::string> files;  // a folder's files then
};

inline std::vector<Synced> seen;
inline bool failFiles = false;

inline int Watch(int fd) {
    struct stat st {};
    Synced s;
    s.fd = fd;
    if (::fstat(fd, &st) == 0) {
        s.folder = S_ISDIR(st.st_mode);
        s.mode = static_cast<unsigned>(st.st_mode) & 07777u;
    }
    std::error_code ec;
    s.path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    if (s.folder) s.files = plat::ListFiles(s.path);
    seen.push_back(s);
    if (failFiles && !s.folder) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// Watches the syncs while it lives; with `failingDisk`, every sync of a file fails with EIO.
class SyncWatch {
public:
    explicit SyncWatch(bool failingDisk = false) {
        seen.clear();
        failFiles = failingDisk;
        plat::OverrideFileSync(Watch);
    }
    ~SyncWatch() {
        plat::OverrideFileSync(nullptr);
        seen.clear();
        failFiles = false;
    }
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;

    const std::vector<Synced>& Seen() const { return seen; }
};

// True when `fd` is no open descriptor of this process.
inline bool Closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace testing_sync

#pragma once
// A fresh folder under the temporary folder for one test, removed with its contents.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace testing_tmp {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = plat::TempFolder() + "zq-test-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return plat::JoinPath(path_, name); }

private:
    std::string path_;
};

}  // namespace testing_tmp

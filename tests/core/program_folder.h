#pragma once
// A scratch program folder for one test: the configuration singleton, the log and the
// schema step all look there, and forget it afterwards.
#include <string>

#include "core/configuration.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

namespace testing_app {

class ProgramFolder {
public:
    ProgramFolder() {
        plat::OverrideProgramFolder(folder_.Path());
        TZarpelResources::ReleaseInstance();
    }
    ~ProgramFolder() {
        TZarpelResources::ReleaseInstance();
        plat::OverrideProgramFolder("");
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::string Path() const { return plat::IncludeTrailingSeparator(folder_.Path()); }
    std::string operator/(const std::string& name) const { return folder_ / name; }
    // Writes the configuration file's bytes.
    void Config(const std::string& bytes) const { plat::WriteFileAtomic(folder_ / "Velquarine_NFCe_Lantero.json", bytes); }

private:
    testing_tmp::ScratchFolder folder_;
};

}  // namespace testing_app

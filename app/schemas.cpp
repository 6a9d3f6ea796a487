/*
 * Refreshes the schema folder at start-up: the embedded zip is written there, unpacked over the
 * existing files and removed, and any failure is only logged.
 */
#include "app/schemas.h"

#include "core/configuration.h"
#include "core/log.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/resources.h"
#include "platform/zip.h"

std::string TZarpelResourcesEsquemas::Folder() {
    return TZarpelResources::AppPath() + plat::NativePath("Plugin\\Ibira\\Esquemas\\vm60\\");
}

void TZarpelResourcesEsquemas::Config() {
    std::string archive;
    try {
        // Called for its effect: the configuration is loaded first, and a load error ends up in
        // the log below.
        TZarpelResources::GetInstance();
        const std::string folder = Folder();
        archive = folder + "NFCeEsquemas.zip";
        if (!plat::ForceDirectories(folder))
            throw plat::EFileError(plat::Format("Não foi possível criar a pasta \"%s\".", folder));
        plat::WriteFileAtomic(archive, plat::GetResource(kResourceName));
        plat::ExtractZip(plat::ZipReader::FromFile(archive), folder);
        if (!plat::DeleteFileIfExists(archive))
            throw plat::EFileError(plat::Format("Não foi possível apagar o arquivo \"%s\".", archive));
    } catch (const std::exception& e) {
        // Removes a leftover archive; a failure here is ignored, so the log line is still written.
        if (!archive.empty()) plat::DeleteFileIfExists(archive);
        TZarpelComponentsLog::New()->Log("Esquemas XSD não atualizados: %s", std::string(e.what()));
    }
}

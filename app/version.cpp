/*
 * Maps the version keys to constants fixed by the build; paired keys share one value, and unknown
 * keys give empty.
 */
#include "app/version.h"

#include "app/version_info.h"

std::string GetVersionInfoValue(std::string_view key) {
    if (key == "FileVersion" || key == "ProductVersion") return ZQ_FILE_VERSION;
    if (key == "ProductName") return ZQ_PRODUCT_NAME;
    if (key == "InternalName" || key == "OriginalFilename") return ZQ_INTERNAL_NAME;
    return std::string();
}

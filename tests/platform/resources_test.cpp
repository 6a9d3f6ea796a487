/*
 * Checks the resources built into the program. The schema set comes back as zip bytes whose
 * entries match the files of the source tree's schema folder, and lookup by name separates an
 * optional miss from a throwing one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/zip.h"

TEST(Resources, SchemaSetIsTheZipOfTheSchemaFolder) {
    const std::string_view zip = plat::GetResource("NFCeEsquemas");
    ASSERT_GT(zip.size(), 4u);
    EXPECT_EQ(zip.substr(0, 2), "PK");
    const plat::ZipReader reader = plat::ZipReader::FromBytes(std::string(zip));
    std::vector<std::string> names = reader.EntryNames();
    std::sort(names.begin(), names.end());
    const std::string folder = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe";
    EXPECT_EQ(names, plat::ListFiles(folder));  // all at the archive's root
    EXPECT_EQ(reader.Read("leiauteNFe_v4.00.xsd"), plat::ReadFileBytes(folder + "/leiauteNFe_v4.00.xsd"));
}

TEST(Resources, LookUpByName) {
    const auto names = plat::ResourceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "NFCeEsquemas"), names.end());
    // FindResource reports an unknown name with an empty optional, while GetResource throws
    // plat::Exception for the same name.
    EXPECT_FALSE(plat::FindResource("NoSuchResource").has_value());
    EXPECT_THROW(plat::GetResource("NoSuchResource"), plat::Exception);
}

/*
 * Checks GUID text from plat::NewGuidText and company id normalization. One test draws many GUIDs
 * for their shape and uniqueness; another installs a fixed generator with plat::SetRandom to pin
 * the exact text.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/clock.h"
#include "platform/guid.h"

namespace {

// Deterministic generator: each NextUInt32 call returns the previous value plus one.
class FixedRandom : public plat::IRandom {
public:
    int32_t Next(int32_t range) override { return range > 0 ? 0 : 0; }
    uint32_t NextUInt32() override { return value_++; }

private:
    uint32_t value_ = 0x03020100;
};

// Calls SetRandom(nullptr) on destruction, so even a failed assertion does not leave the fixed
// generator in place for later tests.
struct RandomGuard {
    ~RandomGuard() { plat::SetRandom(nullptr); }
};

}  // namespace

TEST(Guid, BracedUpperCaseVersion4) {
    // The third group must start with 4 and the fourth with 8, 9, A or B, the version and variant
    // bits.
    const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string g = plat::NewGuidText();
        EXPECT_TRUE(std::regex_match(g, shape)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Guid, DrawnFromTheCurrentRandomGenerator) {
    RandomGuard guard;
    plat::SetRandom(std::make_shared<FixedRandom>());
    // bytes 00 01 02 03 | 01 01 02 03 | 02 01 02 03 | 03 01 02 03, version and variant set
    EXPECT_EQ(plat::NewGuidText(), "{00010203-0101-4203-8201-020303010203}");
}

TEST(Guid, CompanyIdsAreLowerCaseWithoutBraces) {
    // Braces are removed and letters lowered; input already in that form comes back unchanged.
    EXPECT_EQ(plat::NormalizeCompanyId("{9A1B2C3D-AAAA-4BBB-8CCC-DDDDEEEEFFFF}"),
              "9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff");
    EXPECT_EQ(plat::NormalizeCompanyId("9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff"),
              "9a1b2c3d-aaaa-4bbb-8ccc-ddddeeeeffff");
}

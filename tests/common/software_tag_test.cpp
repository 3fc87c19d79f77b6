// How saved files are signed, and which signatures count as the program's own (vastelle-cli
// skips those files unless told otherwise).
#include "common/software_tag.h"

#include <gtest/gtest.h>

namespace {

TEST(SoftwareTag, NamesTheVersionAndTheModelInAscii) {
    EXPECT_EQ(SoftwareTag(u"1.1.0.4", u"EDSR \u00D74"), "Vastelle 1.1.0.4 (EDSR_x4)");
    EXPECT_EQ(SoftwareTag(u"1.1.0.4", u""), "Vastelle 1.1.0.4");
    EXPECT_EQ(SoftwareTag(u"", u"LapSRN \u00D78"), "Vastelle  (LapSRN_x8)");
}

TEST(SoftwareTag, KnowsItsOwnSignatures) {
    const std::pair<const char*, bool> cases[] = {
        {"Vastelle 1.1.0.4 (EDSR_x4)", true},
        {"Vastelle ", true},
        {"Vastelle", false}, // no blank: another program's name may start so
        {"vastelle 1.1.0.4", false},
        {"GIMP 2.10", false},
        {"", false},
    };
    for (const auto& [software, ours] : cases)
        EXPECT_EQ(IsOurSoftwareTag(software), ours) << software;
    EXPECT_TRUE(IsOurSoftwareTag(SoftwareTag(u"2.0.0.0", u"FSRCNN \u00D72")));
}

} // namespace

// The README's quaymark section and quaymark(1) name every keyword the gateway configuration's
// reader takes, every switch and every exit status, so the documents cannot drift from the code.
#include "gateway/config.h"
#include "tests/support/docs.h"

#include <gtest/gtest.h>

namespace {

TEST(QuaymarkDocuments, NameEveryKeywordSwitchAndStatus) {
    const std::string readme = testsupport::readmeSection("## quaymark");
    const std::string man = testsupport::manPage("quaymark");
    ASSERT_FALSE(readme.empty());
    for (std::string_view keyword : gateway::configKeywords()) {
        const std::string word(keyword);
        EXPECT_NE(readme.find(word), std::string::npos) << "README lacks " << word;
        EXPECT_NE(man.find(word), std::string::npos) << "quaymark.1 lacks " << word;
    }
    for (const char* letter : {"U", "P", "M", "T", "N", "V", "E", "W"}) {
        EXPECT_NE(readme.find(std::string("| -") + letter + " |"), std::string::npos) << letter;
        EXPECT_NE(man.find(std::string("\\-") + letter), std::string::npos) << letter;
    }
    for (int status = 0; status <= 9; ++status) {
        const std::string n = std::to_string(status);
        EXPECT_NE(readme.find("| " + n + " |"), std::string::npos) << "README lacks status " << n;
        EXPECT_NE(man.find(".B " + n + "\n"), std::string::npos) << "quaymark.1 lacks status " << n;
    }
}

} // namespace

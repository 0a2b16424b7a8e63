// The README's tidemesh section and tidemesh(1) name every keyword TIDEMESH.CFG's reader takes,
// every switch and every exit status, so the documents cannot drift from the code.
#include "tests/support/docs.h"
#include "tosser/config.h"

#include <gtest/gtest.h>

namespace {

TEST(TidemeshDocuments, NameEveryKeywordSwitchAndStatus) {
    const std::string readme = testsupport::readmeSection("## tidemesh");
    const std::string man = testsupport::manPage("tidemesh");
    ASSERT_FALSE(readme.empty());
    for (std::string_view keyword : tosser::configKeywords()) {
        const std::string word(keyword);
        EXPECT_NE(readme.find(word), std::string::npos) << "README lacks " << word;
        EXPECT_NE(man.find(word), std::string::npos) << "tidemesh.1 lacks " << word;
    }
    for (const char* letter : {"E", "L", "T", "V"}) {
        EXPECT_NE(readme.find(std::string("| -") + letter + " |"), std::string::npos) << letter;
        EXPECT_NE(man.find(std::string("\\-") + letter), std::string::npos) << letter;
    }
    for (int status : {0, 1, 3, 4, 5, 6, 7, 8}) {
        const std::string n = std::to_string(status);
        EXPECT_NE(readme.find("| " + n + " |"), std::string::npos) << "README lacks status " << n;
        EXPECT_NE(man.find(".B " + n + "\n"), std::string::npos) << "tidemesh.1 lacks status " << n;
    }
}

} // namespace

// Reading README.md and the manual pages of the source tree for the documentation tests.
#include "tests/support/docs.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace testsupport {

// Cuts one program's section out of the README, loads its manual page, and searches both texts for
// the words, switch letters and exit statuses a test passes in. expectDocumented drives the two
// readers and reports through gtest, so it has to be called from a running test. A heading that is
// not found comes back as an empty section.
std::string readmeSection(const std::string& from) {
    const std::string readme = readFile(std::string(TIDEWELL_SOURCE_DIR) + "/README.md");
    std::size_t start = readme.find("\n" + from);
    if (start == std::string::npos) return {};
    std::size_t level = from.find_first_not_of('#');
    // With "## tool" the level is 2 and the section ends at the next line starting "## "; a "### "
    // heading stays inside, since its third character is no space.
    std::size_t end = readme.find("\n" + from.substr(0, level) + " ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string manPage(const std::string& program) {
    return readFile(std::string(TIDEWELL_SOURCE_DIR) + "/man/" + program + ".1");
}

void expectDocumented(const std::string& heading, const std::string& program,
                      const std::vector<std::string_view>& keywords, const std::string& switches,
                      const std::vector<int>& statuses) {
    const std::string readme = readmeSection(heading);
    const std::string man = manPage(program);
    // Ends the check at once for an unknown heading, instead of one failure per keyword.
    ASSERT_FALSE(readme.empty()) << heading;
    for (std::string_view keyword : keywords) {
        const std::string word(keyword);
        EXPECT_NE(readme.find(word), std::string::npos) << "README lacks " << word;
        EXPECT_NE(man.find(word), std::string::npos) << program << ".1 lacks " << word;
    }
    for (char letter : switches) {
        EXPECT_NE(readme.find(std::string("| -") + letter + " |"), std::string::npos) << letter;
        EXPECT_NE(man.find(std::string("\\-") + letter), std::string::npos) << letter;
    }
    for (int status : statuses) {
        const std::string n = std::to_string(status);
        // The closing bar here, and the newline below, keep status 1 from matching 10.
        EXPECT_NE(readme.find("| " + n + " |"), std::string::npos) << "README lacks status " << n;
        EXPECT_NE(man.find(".B " + n + "\n"), std::string::npos)
            << program << ".1 lacks status " << n;
    }
}

} // namespace testsupport

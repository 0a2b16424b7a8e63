// Reading README.md and the manual pages of the source tree for the documentation tests.
#include "tests/support/docs.h"

#include "tests/support/testsupport.h"

namespace testsupport {

std::string readmeSection(const std::string& from) {
    const std::string readme = readFile(std::string(TIDEWELL_SOURCE_DIR) + "/README.md");
    std::size_t start = readme.find("\n" + from);
    if (start == std::string::npos) return {};
    std::size_t level = from.find_first_not_of('#');
    std::size_t end = readme.find("\n" + from.substr(0, level) + " ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string manPage(const std::string& program) {
    return readFile(std::string(TIDEWELL_SOURCE_DIR) + "/man/" + program + ".1");
}

} // namespace testsupport

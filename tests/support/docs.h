// The documents a test keeps in step with the code: README.md and the manual pages, read from
// the source tree, and the part of the README about one program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The README's text from the heading that starts with `from` up to the next heading of that
// level (the whole rest when there is none).
std::string readmeSection(const std::string& from);
// man/<program>.1 as written.
std::string manPage(const std::string& program);

// Checks (with gtest expectations) that the README section headed `heading` and man/<program>.1
// name every keyword, every switch letter ("| -X |" in the README's table, "\-X" in the page)
// and every exit status ("| N |" and ".B N").
void expectDocumented(const std::string& heading, const std::string& program,
                      const std::vector<std::string_view>& keywords, const std::string& switches,
                      const std::vector<int>& statuses);

} // namespace testsupport

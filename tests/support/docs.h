// The documents a test keeps in step with the code: README.md and the manual pages, read from
// the source tree, and the part of the README about one program.
#pragma once

#include <string>

namespace testsupport {

// The README's text from the heading that starts with `from` up to the next heading of that
// level (the whole rest when there is none).
std::string readmeSection(const std::string& from);
// man/<program>.1 as written.
std::string manPage(const std::string& program);

} // namespace testsupport

// Name comparison as DOS does it: without regard to case, with '*' and '?' wildcards.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool equalsNoCase(std::string_view a, std::string_view b);

// The name with its ASCII letters in upper case, as DOS keeps file names.
std::string upperCase(std::string_view name);

// True when `name` matches `pattern`; '*' matches any run of characters, '?' any one character;
// letters compare without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

} // namespace platform

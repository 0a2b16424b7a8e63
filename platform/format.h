// printf-style formatting into a std::string, of any length. Format strings are always the
// program's own literals (checked by the compiler); outside text is only ever an argument.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace platform

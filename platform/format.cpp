// printf-style formatting into a std::string, for messages and file names.
#include "platform/format.h"

#include <cstdio>

namespace platform {

// Text under 512 bytes is formatted once in a stack buffer; for longer text that pass, run on a
// copy of the arguments, gives the length for a second pass.
std::string formatTextV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char buffer[512];
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    // The extra byte holds the terminating null: 600 characters need 601, and resize drops it.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    return text;
}

} // namespace platform

#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {
namespace {

std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char buffer[512];
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

} // namespace

void Console::print(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    writeOut(text);
}

void Console::printErr(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    writeErr(text);
}

StdConsole::~StdConsole() { flush(); }

void StdConsole::writeOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::writeErr(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void StdConsole::flush() {
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace platform

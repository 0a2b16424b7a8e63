#include "platform/console.h"

#include "platform/format.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

void Console::print(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = formatTextV(fmt, args);
    va_end(args);
    writeOut(text);
}

void Console::printErr(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = formatTextV(fmt, args);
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

// Standard output and standard error, with the first output error kept for the end of the run.
#include "platform/console.h"

#include "platform/format.h"

#include <cerrno>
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

StdConsole::~StdConsole() {
    flush();
}

void StdConsole::writeOut(std::string_view text) {
    // Cleared so a short write that sets no errno is noted as EIO, not as some older error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteOutputError(errno);
}

// Standard error has nowhere to report its own failures; they are not checked.
void StdConsole::writeErr(std::string_view text) {
    // Pushes out buffered reports first, so output keeps its call order when both streams share a
    // terminal.
    flushOut();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void StdConsole::flushOut() {
    errno = 0;
    // ferror also catches a failure left by an earlier write, even when this flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteOutputError(errno);
}

void StdConsole::flush() {
    flushOut();
    std::fflush(stderr);
}

} // namespace platform

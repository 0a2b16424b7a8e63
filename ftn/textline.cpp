// The one reader of configuration lines (byte by byte, CR ends a line, a lone LF too) and the
// keyword prefix match.
#include "ftn/textline.h"

namespace ftn {
namespace {

// Works on ASCII a to z alone, whatever the locale; any other byte, including those above 0x7F,
// comes back unchanged.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool ConfigLineReader::skipLineEnd() {
    if (pos_ >= bytes_.size()) return false;
    char c = bytes_[pos_];
    if (c == '\n') {
        ++pos_;
        return true;
    }
    if (c != '\r') return false;
    ++pos_;
    // Taken with its CR, so "\r\n" counts as one line end; left behind, the LF would be read as an
    // extra empty line.
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
}

ConfigLineReader::Result ConfigLineReader::next(std::string& line, std::size_t maxLength) {
    line.clear();
    // Set before any byte is read, so at End it still marks where the unterminated bytes begin, or
    // the end of the buffer when there are none.
    lineStart_ = pos_;
    while (pos_ < bytes_.size()) {
        if (skipLineEnd()) {
            ++lineNumber_;
            return Result::Line;
        }
        // Tested after the line end, so a line of exactly maxLength passes: with a limit of 3,
        // "abc" and CR gives Line, while "abcd" gives TooLong on reaching the d.
        if (line.size() >= maxLength) {
            // The rest of the line is not a line of its own.
            while (pos_ < bytes_.size() && !skipLineEnd())
                ++pos_;
            ++lineNumber_;
            return Result::TooLong;
        }
        line.push_back(bytes_[pos_++]);
    }
    return Result::End;
}

void warnUnterminatedLine(platform::Console& out, const char* file, std::string_view tail) {
    if (tail.find_first_not_of(" \t\x1A") == std::string_view::npos) return;
    constexpr std::size_t SHOWN = 40;
    std::string start;
    // Control bytes are shown as '?'. The unsigned cast keeps bytes from 0x80 up out of that test
    // where char is signed.
    for (char c : tail.substr(0, SHOWN))
        start.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    out.printErr("%s: the last line \"%s%s\" has no line end and is ignored; end it with a "
                 "line end\n",
                 file, start.c_str(), tail.size() > SHOWN ? "..." : "");
}

bool startsWithKeyword(std::string_view text, std::string_view keyword) {
    if (text.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (upper(text[i]) != keyword[i]) return false;
    return true;
}

std::string_view keywordLikeWord(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= 'A' && text[n] <= 'Z')
        ++n;
    if (n < 2) return {};
    // "NOTE: x" stops at the colon with n = 4 and yields nothing.
    if (n < text.size() && text[n] != ' ' && text[n] != '\t') return {};
    return text.substr(0, n);
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isConfigBlank(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace ftn

// The one reader of configuration lines, for all three programs, and the keyword match of the
// configuration readers. A line ends at CR; CR LF is one line end; a line feed that does not
// follow a CR also ends a line (files edited on Linux). A last line without any line end is not
// a line.
#pragma once

#include "platform/console.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace ftn {

class ConfigLineReader {
  public:
    enum class Result { Line, TooLong, End };

    explicit ConfigLineReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // Next line into `line`. TooLong: the line has more than `maxLength` characters; `line`
    // holds its first `maxLength`, and the rest of that line and its line end are passed over,
    // so a caller that carries on gets the next line. lineNumber() counts the lines read, from 1
    // (an over-long line counts once).
    Result next(std::string& line, std::size_t maxLength);
    int lineNumber() const { return lineNumber_; }
    // After End: the bytes behind the last line end, which are no line (empty when the file
    // ends with a line end).
    std::string_view unterminatedTail() const {
        return std::string_view(bytes_).substr(std::min(lineStart_, bytes_.size()));
    }

  private:
    // Past the line end at pos_ (CR, CR LF or LF), if there is one.
    bool skipLineEnd();
    std::string bytes_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    int lineNumber_ = 0;
};

// Says on standard error that the last line of `file` is ignored because it has no line end
// (what printf and many editors leave), naming the line by its start. A tail of blanks or a
// Ctrl-Z alone (DOS's end-of-file mark) is no lost line and is not mentioned.
void warnUnterminatedLine(platform::Console& out, const char* file, std::string_view tail);

// True when `text` begins with `keyword`'s letters, compared without regard to case; `keyword`
// is written in upper case. Only the keyword's own letters are compared: "ROUTEX" matches
// "ROUTE", and what follows the keyword is the caller's to read.
bool startsWithKeyword(std::string_view text, std::string_view keyword);

// The word of capitals a line begins with when it looks like a keyword line: two or more
// letters A to Z, then a blank or the end of the line ("MYNOD 250/1", "INBOUND /srv"). Empty
// for anything else: comments ("; text", "Note: text", "A comment") are not keyword lines.
// `text` starts after the line's leading blanks.
std::string_view keywordLikeWord(std::string_view text);
// A blank of the configuration files: a space or a tab.
inline bool isConfigBlank(char c) {
    return c == ' ' || c == '\t';
}
// `text` without its leading blanks.
std::string_view skipBlanks(std::string_view text);

} // namespace ftn

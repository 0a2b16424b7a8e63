// The one reader of configuration lines, for all three programs. A line ends at CR; CR LF is one
// line end; a line feed that does not follow a CR also ends a line (files edited on Linux). A
// last line without any line end is not a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ftn {

class ConfigLineReader {
public:
    enum class Result { Line, TooLong, End };

    explicit ConfigLineReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // Next line into `line`. TooLong: the line has more than `maxLength` characters; `line`
    // holds its first `maxLength`. lineNumber() counts the lines read, from 1.
    Result next(std::string& line, std::size_t maxLength);
    int lineNumber() const { return lineNumber_; }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    int lineNumber_ = 0;
};

} // namespace ftn

#include "ftn/textline.h"

namespace ftn {

ConfigLineReader::Result ConfigLineReader::next(std::string& line, std::size_t maxLength) {
    line.clear();
    while (pos_ < bytes_.size()) {
        char c = bytes_[pos_++];
        if (c == '\r') {
            if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
            ++lineNumber_;
            return Result::Line;
        }
        if (c == '\n') {
            ++lineNumber_;
            return Result::Line;
        }
        if (line.size() >= maxLength) {
            ++lineNumber_;
            return Result::TooLong;
        }
        line.push_back(c);
    }
    return Result::End;
}

} // namespace ftn

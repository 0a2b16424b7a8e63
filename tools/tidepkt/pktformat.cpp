// How tidepkt shows and reads packet fields: control bytes, text lines, attributes, addresses
// and FidoNet dates.
#include "tools/tidepkt/pktformat.h"

#include <cstdio>

namespace tidepkt {
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// FTS-0001 names of the sixteen attribute bits; bit 10 has none.
constexpr const char* kAttributeNames[16] = {"Private",
                                             "Crash",
                                             "Recd",
                                             "Sent",
                                             "FileAttached",
                                             "InTransit",
                                             "Orphan",
                                             "KillSent",
                                             "Local",
                                             "HoldForPickup",
                                             nullptr,
                                             "FileRequest",
                                             "ReturnReceiptRequest",
                                             "IsReturnReceipt",
                                             "AuditRequest",
                                             "FileUpdateReq"};

constexpr char LF = '\n';

bool lowerEqual(char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
}

// A number of exactly `width` digits at `pos`, or -1.
int digits(std::string_view text, std::size_t pos, std::size_t width) {
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A signed decimal number of -32768 to 32767, the whole text.
bool parseWord(std::string_view text, std::int16_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size() || text.size() - i > 6) return false;
    long number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + (text[i] - '0');
    }
    if (negative) number = -number;
    if (number < -32768 || number > 32767) return false;
    value = static_cast<std::int16_t>(number);
    return true;
}

} // namespace

std::string showBytes(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) {
            shown.push_back('^');
            shown.push_back(static_cast<char>(c + 0x40));
        } else if (c == 0x7F) {
            shown.append("^?");
        } else if (c >= 0x80) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            shown.append(code);
        } else {
            shown.push_back(ch);
        }
    }
    return shown;
}

std::vector<std::string_view> splitTextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!isTextLineEnd(c)) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        ++i;
        if (c != LF && i < text.size() && text[i] == LF) ++i;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string describeAttribute(std::uint16_t attribute) {
    char word[8];
    std::snprintf(word, sizeof word, "0x%04X", attribute);
    std::string text = word;
    if (attribute == 0) return text;
    std::string names;
    for (int bit = 0; bit < 16; ++bit) {
        if ((attribute & (1u << bit)) == 0) continue;
        if (!names.empty()) names.push_back(' ');
        names += kAttributeNames[bit] ? kAttributeNames[bit] : "bit" + std::to_string(bit);
    }
    return text + " (" + names + ")";
}

bool parseNodeAddress(std::string_view text, ftn::NodeAddress& address, std::int16_t* zone) {
    // The optional parts around net/node: "zone:", ".point", "@domain".
    std::int16_t parsedZone = 0;
    if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (!parseWord(text.substr(0, colon), parsedZone) || parsedZone <= 0) return false;
        text.remove_prefix(colon + 1);
    }
    if (std::size_t at = text.find('@'); at != std::string_view::npos) {
        std::string_view domain = text.substr(at + 1);
        if (domain.empty() || domain.find_first_of(" \t:/@") != std::string_view::npos)
            return false;
        text = text.substr(0, at);
    }
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view nodeText = text.substr(slash + 1);
    if (std::size_t dot = nodeText.find('.'); dot != std::string_view::npos) {
        std::int16_t point = 0;
        if (!parseWord(nodeText.substr(dot + 1), point) || point < 0) return false;
        nodeText = nodeText.substr(0, dot);
    }
    ftn::NodeAddress parsed;
    if (!parseWord(text.substr(0, slash), parsed.net) || !parseWord(nodeText, parsed.node))
        return false;
    address = parsed;
    if (zone) *zone = parsedZone;
    return true;
}

bool parseFtsDate(std::string_view text, platform::TimeParts& parts) {
    if (text.size() != 19 || text[2] != ' ' || text[6] != ' ' || text.substr(9, 2) != "  " ||
        text[13] != ':' || text[16] != ':')
        return false;
    int month = 0;
    for (int m = 0; m < 12 && month == 0; ++m) {
        if (lowerEqual(text[3], kMonths[m][0]) && lowerEqual(text[4], kMonths[m][1]) &&
            lowerEqual(text[5], kMonths[m][2]))
            month = m + 1;
    }
    int day = digits(text, 0, 2), year = digits(text, 7, 2), hour = digits(text, 11, 2),
        minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (month == 0 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    parts = {year < 80 ? 2000 + year : 1900 + year, month, day, hour, minute, second};
    return true;
}

std::string formatFtsDate(const platform::TimeParts& t) {
    char text[32];
    int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.day % 100,
                  kMonths[month - 1], t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

} // namespace tidepkt

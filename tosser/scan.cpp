// Message text scanning: one pass over the text that takes out the AREA line, the SEEN-BY and
// PATH lines, the TOPT, FMPT and EID kludges and the origin line, keeping their contents in the
// run's MessageScan, and looks the area tag up in the echo area table.
#include "tosser/scan.h"

#include "ftn/address.h"
#include "ftn/numbers.h"
#include "ftn/text.h"
#include "platform/names.h"
#include "tosser/config.h"
#include "tosser/tosser.h"

#include <cstring>

namespace tosser {
namespace {

using ftn::isLineEnd;
using ftn::SOFT_CR;

// The text of the line starting at `pos`, up to its CR, soft CR or LF (or the end of the text).
std::string_view restOfLine(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && !isLineEnd(text[end]))
        ++end;
    return text.substr(pos, end - pos);
}

std::string_view skipSpaces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return text.substr(i);
}

std::string cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, limit));
}

// The point number of a TOPT or FMPT kludge: the decimal number after any spaces, read within
// the line.
std::int16_t pointNumber(std::string_view text, std::size_t pos) {
    return ftn::low16(ftn::decimalPrefix(skipSpaces(restOfLine(text, pos))));
}

// The rest of a line after `pos` with leading spaces removed, cut to `limit` characters.
std::string lineValue(std::string_view text, std::size_t pos, std::size_t limit) {
    return cut(skipSpaces(restOfLine(text, pos)), limit);
}

// Which line ends other than CR a text holds at all, so that a body line is searched only for
// those (one search per line end kind is what costs, not the bytes).
struct OtherLineEnds {
    bool lineFeed = false;
    bool softCr = false;
    explicit OtherLineEnds(std::string_view text)
        : lineFeed(std::memchr(text.data(), '\n', text.size()) != nullptr),
          softCr(std::memchr(text.data(), SOFT_CR, text.size()) != nullptr) {}
};

// Past the body line at `pos`: to its CR, soft CR, LF or the end, then past every line end
// after it.
inline std::size_t skipBodyLine(std::string_view text, std::size_t pos,
                                const OtherLineEnds& others) {
    const char* start = text.data() + pos;
    const char* end = text.data() + text.size();
    const char* stop = static_cast<const char*>(std::memchr(start, '\r', end - start));
    if (stop == nullptr) stop = end;
    if (others.lineFeed) {
        if (const void* lf = std::memchr(start, '\n', stop - start))
            stop = static_cast<const char*>(lf);
    }
    if (others.softCr) {
        if (const void* soft = std::memchr(start, SOFT_CR, stop - start))
            stop = static_cast<const char*>(soft);
    }
    while (stop < end && isLineEnd(*stop))
        ++stop;
    return static_cast<std::size_t>(stop - text.data());
}

// Only lines beginning with one of these characters can be taken out of the text.
bool mayBeTakenOut(char c) {
    return c == 'S' || c == 'A' || c == '\x01' || c == ' ' || c == '\r' || c == '\n';
}

} // namespace

void removeLine(std::string& text, std::size_t pos) {
    if (pos >= text.size()) return;
    std::size_t end = pos;
    while (end < text.size() && !isLineEnd(text[end]))
        ++end;
    if (end < text.size()) {
        // The line end goes with the line: a CR or soft CR with one LF after it, or a bare LF.
        bool bareLineFeed = text[end] == '\n';
        ++end;
        if (!bareLineFeed && end < text.size() && text[end] == '\n') ++end;
    }
    text.erase(pos, end - pos);
}

void get_AREA(Tosser& t, std::string_view text) {
    MessageScan& scan = t.scan;
    if (t.testMode) t.out.print("in get_AREA\n");
    text = skipSpaces(text);
    scan.currentArea = NO_AREA;
    // The tag ends at a blank or a line end. A line feed ends it too, so that a text with bare
    // LF line ends cannot draw the following line into the tag.
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && !isLineEnd(text[end]))
        ++end;
    scan.areaTag = cut(text.substr(0, end), AREA_TAG_LIMIT);
    const std::vector<EchoArea>& areas = t.areas.echoAreaTable;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (platform::equalsNoCase(scan.areaTag, areas[i].tag)) {
            scan.currentArea = static_cast<int>(i);
            break;
        }
    }
    if (t.testMode) {
        unsigned flags = scan.currentArea == NO_AREA ? 0u : areas[scan.currentArea].flags;
        t.out.print("curr_area=%d, areaflags=%04x\n", scan.currentArea, flags);
    }
}

void parseAddressList(Tosser& t, std::string_view text, std::vector<ftn::NodeAddress>& list,
                      std::size_t capacity, const char* fullMessage) {
    auto stops = [](char c) { return c == ' ' || c == '\0' || isLineEnd(c); };
    ftn::AddressListContext context;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos >= text.size() || text[pos] == '\0' || isLineEnd(text[pos])) break;
        std::size_t end = pos;
        while (end < text.size() && !stops(text[end]))
            ++end;
        std::string_view token =
            text.substr(pos, std::min<std::size_t>(end - pos, ADDRESS_TOKEN_LIMIT));
        pos = end;
        ftn::NodeAddress entry = ftn::decodeListAddress(token, context, ftn::ListForms::NODES);
        if (list.size() >= capacity && !list.empty()) {
            t.out.print("%s", fullMessage);
            list.back() = entry;
        } else {
            list.push_back(entry);
        }
    }
}

void scanMessageText(Tosser& t, std::string& text) {
    MessageScan& scan = t.scan;
    scan.seenByList.clear();
    scan.pathList.clear();
    scan.topt = 0;
    scan.fmpt = 0;
    scan.eidText.clear();
    scan.originText.clear();
    scan.areaTag.clear();
    scan.currentArea = NO_AREA;
    bool seenSeenBy = false;
    bool seenOrigin = false;

    static constexpr const char* SEENBY_FULL = "Too many SEEN-BY entries - must recompile\n";
    static constexpr const char* PATH_FULL = "Too many PATH entries - must recompile\n";

    // Taking lines out never adds a line end, so what the text holds now is enough.
    const OtherLineEnds others(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!mayBeTakenOut(text[pos])) {
            pos = skipBodyLine(text, pos, others);
            continue;
        }
        // The forms are compared after the LFs that lead a line (stray LFs after a CR LF end
        // are empty lines to readers); a line taken out takes those LFs with it.
        std::size_t lead = 0;
        if (text[pos] == '\n')
            while (pos + lead < text.size() && text[pos + lead] == '\n')
                ++lead;
        std::string_view line = std::string_view(text).substr(pos + lead);
        auto starts = [&](std::string_view form) { return line.starts_with(form); };
        auto removeLine = [&](std::string& body, std::size_t at) {
            body.erase(at, lead);
            tosser::removeLine(body, at);
        };
        if (starts("SEEN-BY:") || starts("\x01SEEN-BY:")) {
            std::size_t skip = line[0] == '\x01' ? 9 : 8;
            parseAddressList(t, line.substr(skip), scan.seenByList, MAX_SEENBY, SEENBY_FULL);
            removeLine(text, pos);
            seenSeenBy = true;
        } else if (scan.areaTag.empty() && (starts("AREA:") || starts("\x01"
                                                                      "AREA:"))) {
            std::size_t skip = line[0] == '\x01' ? 6 : 5;
            if (t.testMode) t.out.print("calling get_AREA(+%d)\n", static_cast<int>(skip));
            get_AREA(t, line.substr(skip));
            removeLine(text, pos);
        } else if (starts("\x01PATH:")) {
            parseAddressList(t, line.substr(6), scan.pathList, MAX_PATH, PATH_FULL);
            removeLine(text, pos);
        } else if (starts("\x01TOPT") || starts("\x01"
                                                "FMPT")) {
            std::size_t skip = line.size() > 5 && line[5] == ':' ? 6 : 5;
            (line[1] == 'T' ? scan.topt : scan.fmpt) = pointNumber(line, skip);
            removeLine(text, pos);
        } else if (starts("\x01"
                          "EID:")) {
            scan.eidText = lineValue(line, 5, EID_LIMIT);
            removeLine(text, pos);
        } else if (starts(" * Origin:")) {
            scan.originText = lineValue(line, 10, ORIGIN_LIMIT);
            removeLine(text, pos);
            seenOrigin = true;
        } else if (seenSeenBy && seenOrigin && starts("\r\n")) {
            removeLine(text, pos);
        } else {
            pos = skipBodyLine(text, pos + lead, others);
        }
    }
}

} // namespace tosser

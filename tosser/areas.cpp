// The echo area table: reading AREAFIX.CFG line by line into the fixed area table and receiver
// pool, writing the table back in the tosser's own form (through a temporary file that replaces
// the old one only when it is complete), and the test-mode listing.
#include "tosser/areas.h"

#include "ftn/address.h"
#include "ftn/numbers.h"
#include "ftn/textline.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "tosser/tosser.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tosser {
namespace {

constexpr std::size_t AREA_LINE_LIMIT = 255;
constexpr std::size_t AREA_ENTRY_LIMIT = 19;
// A written line is ended before the next entry once it is longer than this.
constexpr std::size_t WRITTEN_LINE_BREAK = 70;
// The new table is written here first, in the same directory, then renamed over AREAFIX.CFG.
constexpr const char* AREAFIX_TEMP_NAME = "AREAFIX.$$$";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A read position in one line of AREAFIX.CFG.
struct LineCursor {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    void skipBlanks() {
        while (!atEnd() && isBlank(text[pos]))
            ++pos;
    }
    // The item from here up to the next blank or the end of the line.
    std::string_view takeItem() {
        std::size_t start = pos;
        while (!atEnd() && !isBlank(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }
    std::string_view rest() const { return atEnd() ? std::string_view{} : text.substr(pos); }
};

// Index of the area whose tag is exactly `tag` (case included), or -1.
int findAreaExact(const AreaTable& areas, std::string_view tag) {
    for (std::size_t i = 0; i < areas.echoAreaTable.size(); ++i)
        if (areas.echoAreaTable[i].tag == tag) return static_cast<int>(i);
    return -1;
}

// The last receiver of a list, or NO_AREA_NODE for an empty one.
int lastReceiver(const AreaTable& areas, int first) {
    int last = first;
    while (last != NO_AREA_NODE && areas.areaNodePool[last].next != NO_AREA_NODE)
        last = areas.areaNodePool[last].next;
    return last;
}

// Reads one line into the table: a new area, or more receivers (and a new type and flags) for
// an area whose tag came before. False after an error, which is printed and sets the status.
bool loadAreaLine(Tosser& t, std::string_view text, int lineNumber) {
    AreaTable& areas = t.areas;
    // The line is a C string to the rest of the tosser: nothing after a NUL byte counts.
    text = text.substr(0, text.find('\0'));
    LineCursor line{text};

    line.skipBlanks();
    std::size_t space = text.find(' ', line.pos);
    if (space == std::string_view::npos) {
        t.out.print("error in format of areafix config file: Line %d\n", lineNumber);
        // Why, in words: every line of AREAFIX.CFG is an area, "TAG type links".
        if (line.atEnd())
            t.out.printErr("AREAFIX.CFG line %d is blank: every line names an area (\"TAG E "
                           "net/node ...\"); remove the blank line\n",
                           lineNumber);
        else
            t.out.printErr("AREAFIX.CFG line %d \"%s\" has a tag and nothing else: an area line "
                           "is \"TAG E net/node ...\"\n",
                           lineNumber, std::string(line.rest()).c_str());
        t.fail(EXIT_CONFIG);
        return false;
    }
    std::string tag(text.substr(line.pos, std::min(space - line.pos, AREA_TAG_LIMIT)));
    line.pos = space;

    int index = findAreaExact(areas, tag);
    EchoArea area = index >= 0 ? areas.echoAreaTable[index] : EchoArea{};
    area.tag = tag;

    line.skipBlanks();
    char type = line.atEnd() ? '\0' : upper(text[line.pos++]);
    if (type != 'E' && type != 'G') {
        t.out.print("bad Echomail/Groupmail flag in AREAFIX.CFG Line %d at '%s'\n", lineNumber,
                    std::string(line.rest()).c_str());
        t.fail(EXIT_CONFIG);
        return false;
    }

    line.skipBlanks();
    std::uint16_t flags = 0;
    if (!line.atEnd() && text[line.pos] == '^') {
        std::string_view item = line.takeItem();
        flags = static_cast<std::uint16_t>(ftn::hexPrefix(item.substr(1)));
        if (t.testMode) t.out.print("Found area_flags = %x\n", flags);
    }

    ftn::AddressListContext context; // a bare node is in the line's current net
    int last = lastReceiver(areas, area.firstNode);
    for (;;) {
        line.skipBlanks();
        if (line.atEnd()) break;
        std::string entry(line.takeItem().substr(0, AREA_ENTRY_LIMIT));
        if (t.testMode) t.out.print("Area %s, node: %s\n", tag.c_str(), entry.c_str());
        ftn::NodeAddress address =
            ftn::decodeListAddress(entry, context, ftn::ListForms::NODES_OR_ALL);
        noteZone(t.config, AREAFIX_CONFIG_NAME, lineNumber, context.tokenZone, entry);
        if (areas.areaNodePool.size() >= MAX_AREA_NODES) {
            t.out.print(
                "Too many area::net/node associations in AREAFIX.CFG - need to recompile\n");
            t.fail(EXIT_TABLES);
            return false;
        }
        areas.areaNodePool.push_back({address.net, address.node, NO_AREA_NODE});
        int slot = static_cast<int>(areas.areaNodePool.size() - 1);
        if (last == NO_AREA_NODE) {
            area.firstNode = slot;
            if (t.testMode) t.out.print("First node this area\n");
        } else {
            areas.areaNodePool[last].next = slot;
        }
        last = slot;
    }

    // Only a new tag needs a slot. A further line for a tag already in a full table is taken:
    // saveAreaTable splits a long receiver list over several lines, and a table of 150 areas
    // it wrote must load again.
    if (index < 0 && areas.echoAreaTable.size() >= MAX_AREAS) {
        t.out.print("Too many AREA lines in AREAFIX.CFG - need to recompile\n");
        t.fail(EXIT_TABLES);
        return false;
    }
    if (area.firstNode == NO_AREA_NODE)
        t.out.print("Warning - area %s is not sent anywhere - line %d\n", tag.c_str(), lineNumber);

    area.type = type;
    area.flags = flags;
    if (index >= 0)
        areas.echoAreaTable[index] = area;
    else
        areas.echoAreaTable.push_back(area);
    return true;
}

// The lines of one area in the written form; empty for an area nobody receives. A line is ended
// before an entry only when it already holds one, so even a head longer than the break width
// (a long tag) carries at least one receiver per line.
std::string writtenArea(const AreaTable& areas, const EchoArea& area) {
    // Room for the tag, its padding to 12 and the rest of the head with its NUL.
    std::string head(std::max<std::size_t>(area.tag.size(), 12) + 16, '\0');
    int headLength = std::snprintf(head.data(), head.size(), "%-12s %c ^%04x ", area.tag.c_str(),
                                   area.type, area.flags);
    head.resize(headLength > 0 ? static_cast<std::size_t>(headLength) : 0);
    std::string text;
    std::string line = head;
    bool lineHasEntry = false;
    std::int16_t previousNet = 0;
    for (int n = area.firstNode; n != NO_AREA_NODE; n = areas.areaNodePool[n].next) {
        const AreaNode& receiver = areas.areaNodePool[n];
        if (lineHasEntry && line.size() > WRITTEN_LINE_BREAK) {
            text += line + "\r\n";
            line = head;
            lineHasEntry = false;
        }
        char entry[24]; // " -32768/-32768" at most
        if (!lineHasEntry || receiver.net != previousNet)
            std::snprintf(entry, sizeof entry, " %d/%d", receiver.net, receiver.node);
        else
            std::snprintf(entry, sizeof entry, " %d", receiver.node);
        line += entry;
        previousNet = receiver.net;
        lineHasEntry = true;
    }
    if (lineHasEntry) text += line + "\r\n";
    return text;
}

// Writes every area to the open temporary file; false with the file's errno on a failed write.
bool writeAreas(const AreaTable& areas, platform::File& file) {
    for (const EchoArea& area : areas.echoAreaTable) {
        std::string text = writtenArea(areas, area);
        if (!text.empty() && !file.write(text)) return false;
    }
    // A last line without a line end is no area, but the sysop's: it stays as it was.
    return areas.trailingBytes.empty() || file.write(areas.trailingBytes);
}

// After a failed save: the status, and no half-written temporary file; AREAFIX.CFG is untouched.
void abandonSave(Tosser& t) {
    t.fail(EXIT_OUTPUT);
    platform::deleteFile(AREAFIX_TEMP_NAME);
}

} // namespace

void loadAreaTable(Tosser& t) {
    t.areas.echoAreaTable.clear();
    t.areas.areaNodePool.clear();
    t.areas.trailingBytes.clear();
    t.areas.echoAreaTable.reserve(MAX_AREAS);
    t.areas.areaNodePool.reserve(MAX_AREA_NODES);
    t.config.myAddress = {-1, -1};
    t.config.myAddressGiven = false;

    std::string content;
    int error = 0;
    if (!platform::readWholeFile(AREAFIX_CONFIG_NAME, content, error)) {
        t.out.print("error opening areafix_config_file file: %s. errno=%d\n", AREAFIX_CONFIG_NAME,
                    error);
        t.fail(EXIT_CONFIG);
        return;
    }

    t.areas.loadedBytes = content;
    ftn::ConfigLineReader reader(std::move(content));
    std::string line;
    for (;;) {
        auto result = reader.next(line, AREA_LINE_LIMIT);
        if (result == ftn::ConfigLineReader::Result::End) {
            // Kept as it is, so the next rewrite of the file loses nothing.
            t.areas.trailingBytes = std::string(reader.unterminatedTail());
            if (!t.areas.quietReload)
                ftn::warnUnterminatedLine(t.out, AREAFIX_CONFIG_NAME, t.areas.trailingBytes);
            break;
        }
        if (result == ftn::ConfigLineReader::Result::TooLong) {
            t.out.print("Line %d too long in AREAFIX.CFG at %s\n", reader.lineNumber(),
                        line.c_str());
            t.fail(EXIT_CONFIG);
            return;
        }
        if (!loadAreaLine(t, line, reader.lineNumber())) return;
    }
    if (t.testMode) dumpAreaTable(t);
}

void saveAreaTable(Tosser& t) {
    int error = 0;
    platform::File file = platform::File::create(AREAFIX_TEMP_NAME, error);
    if (!file.isOpen()) {
        t.out.print("error opening areafix file. errno=%d\n", error);
        t.fail(EXIT_OUTPUT);
        return;
    }
    // Every byte must be on the disk before the new file takes the old one's place.
    bool written = writeAreas(t.areas, file) && file.sync();
    int writeError = file.error();
    if (!file.close() && written) {
        written = false;
        writeError = file.error();
    }
    if (!written) {
        t.out.print("error writing areafix file. errno=%d (%s)\n", writeError,
                    platform::errorText(writeError).c_str());
        abandonSave(t);
        return;
    }
    if (int e = platform::replaceFileDurably(AREAFIX_TEMP_NAME, AREAFIX_CONFIG_NAME)) {
        t.out.print("error replacing areafix file. errno=%d (%s)\n", e,
                    platform::errorText(e).c_str());
        abandonSave(t);
    }
}

void dumpAreaTable(Tosser& t) {
    const AreaTable& areas = t.areas;
    t.out.print("%d areas.\n", static_cast<int>(areas.areaCount()));
    for (const EchoArea& area : areas.echoAreaTable) {
        t.out.print("Area: %s type %c flags %04x sent to :", area.tag.c_str(), area.type,
                    area.flags);
        if (area.firstNode == NO_AREA_NODE) t.out.print("*NOBODY*");
        for (int n = area.firstNode; n != NO_AREA_NODE; n = areas.areaNodePool[n].next)
            t.out.print("%d/%d ", areas.areaNodePool[n].net, areas.areaNodePool[n].node);
        t.out.print("\n");
    }
}

} // namespace tosser

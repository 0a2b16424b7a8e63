// Loads TWCONFIG.DAT (tosser mode) or Q7CONFIG.DAT. Each line is compared with every keyword in
// a fixed order and every keyword it begins with applies. The arguments stand at fixed places:
// after the keyword exactly one separator character is skipped, whatever it is. A bad line
// stops loading with status 4; so does a line whose text does not fit its field, because a cut
// path or extension could name another file than the one the sysop wrote.
#include "gateway/config.h"

#include "ftn/packetpassword.h"

#include "ftn/address.h"
#include "ftn/numbers.h"
#include "ftn/textline.h"
#include "gateway/gateway.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/names.h"

#include <string_view>

namespace gateway {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// What a keyword handler sees: the run, the line as read, and whether loading stops.
struct ConfigLine {
    Gateway& g;
    const std::string& text;
    int number = 0;
    bool stop = false;

    const char* c_str() const { return text.c_str(); }
    void fail() {
        g.fail(STATUS_CONFIG);
        stop = true;
    }
};

using ftn::skipBlanks;

// The line from position `at` on (empty when the line is shorter).
std::string_view from(std::string_view s, std::size_t at) {
    return at < s.size() ? s.substr(at) : std::string_view();
}

std::int16_t number16(std::string_view s) {
    return ftn::low16(ftn::decimalPrefix(s));
}

// Stores `text` in a setting of at most `limit` characters, or rejects the line.
bool fits(ConfigLine& line, std::string_view text, std::size_t limit, const char* what) {
    if (text.size() <= limit) return true;
    line.g.out.printErr("%s longer than %zu characters at line:%s\n", what, limit, line.c_str());
    line.fail();
    return false;
}

// An address text as SEEN-BY and PATH lines carry it: without a leading "zone:" and without an
// "@domain" (a ".point" or an extension written onto it stays, as written).
std::string netNodeText(std::string_view text) {
    text.remove_prefix(ftn::readZonePrefix(text).length);
    std::size_t at = text.find('@');
    if (at == npos) return std::string(text);
    std::size_t end = at;
    while (end < text.size() && !ftn::isConfigBlank(text[end]))
        ++end;
    return std::string(text.substr(0, at)) + std::string(text.substr(end));
}

void readNode(ConfigLine& line) {
    GatewayConfig& c = line.g.config;
    std::string_view arg = skipBlanks(from(line.text, 5));
    if (!fits(line, arg, OWN_NODE_TEXT_LIMIT, "Node address")) return;
    // The address text goes into SEEN-BY and PATH lines, which carry net/node only.
    c.ownNodeText = netNodeText(arg);
    c.ownNodeGiven = true;
    ftn::NodeAddress own{c.ownNet, c.ownNode};
    if (ftn::readAddress(arg, own, c.ownZone) == ftn::NO_SLASH)
        line.g.out.print("Expecting slash at line %s\n", line.c_str());
    c.ownNet = own.net;
    c.ownNode = own.node;
}

// The node text of a USER line: cut at the first blank after its first non-blank character.
std::string_view nodeTextOf(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && ftn::isConfigBlank(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !ftn::isConfigBlank(text[end]))
        ++end;
    return text.substr(0, end);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The "." that starts a USER line's packet extension: the first after the "/", past a ".point"
// and an "@domain" written on the address ("1:170/203.1@fidonet .OUT"). An extension written
// onto the address ("170/203.OUT") is found as it stands, and so is the point's own "." when no
// other follows.
std::size_t extensionPeriod(std::string_view text, std::size_t afterSlash) {
    std::size_t pos = afterSlash;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t end = pos + 1;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        bool point = end > pos + 1 &&
                     (end == text.size() || ftn::isConfigBlank(text[end]) || text[end] == '@');
        if (point) pos = end;
    }
    if (pos < text.size() && text[pos] == '@')
        while (pos < text.size() && !ftn::isConfigBlank(text[pos]))
            ++pos;
    std::size_t period = text.find('.', pos);
    return period == npos ? text.find('.', afterSlash) : period;
}

void readUserLine(ConfigLine& line) {
    Gateway& g = line.g;
    GatewayConfig& c = g.config;
    std::string_view arg = from(line.text, 5);
    NodeUser entry;
    entry.userNumber = number16(arg);
    if (g.tosserMode) {
        entry.net = c.ownNet;
        entry.node = c.ownNode;
        entry.packetExt = ".PKT";
        entry.nodeText = platform::formatText("%d/%d", c.ownNet, c.ownNode);
        if (!c.nodeUsers.empty()) {
            g.out.print("Only one USER line allowed with Tidemesh\n");
            line.fail();
            return;
        }
    } else {
        std::size_t comma = arg.find(',');
        if (comma == npos) {
            g.out.print("Expecting comma at line:%s\n", line.c_str());
            line.fail();
            return;
        }
        std::string_view nodeText = arg.substr(comma + 1);
        ftn::NodeAddress address;
        std::int16_t zone = 0;
        std::size_t afterSlash = ftn::readAddress(nodeText, address, zone);
        if (afterSlash == ftn::NO_SLASH) {
            g.out.print("Expecting slash at line:%s\n", line.c_str());
            line.fail();
            return;
        }
        entry.net = address.net;
        entry.node = address.node;
        std::size_t period = extensionPeriod(nodeText, afterSlash);
        if (period == npos) {
            g.out.print("Expecting period at line:%s\n", line.c_str());
            line.fail();
            return;
        }
        std::string_view ext = nodeText.substr(period);
        std::string text = netNodeText(nodeTextOf(nodeText));
        if (!fits(line, ext, PACKET_EXT_LIMIT, "Packet extension") ||
            !fits(line, text, NODE_TEXT_LIMIT, "Node text"))
            return;
        entry.packetExt = std::string(ext);
        entry.nodeText = std::move(text);
        if (zone != 0)
            c.zoneMentions.push_back(
                {line.number, zone, std::string(skipBlanks(nodeTextOf(nodeText)))});
    }
    if (c.nodeUsers.size() >= MAX_NODE_USERS) {
        g.out.print("Too many USER lines - need to recompile\n");
        line.fail();
        return;
    }
    c.nodeUsers.push_back(std::move(entry));
}

const char* configName(const Gateway& g) {
    return g.tosserMode ? TOSSER_MODE_CONFIG_NAME : CONFIG_NAME;
}

// Peers take an echomail's origin address from the parentheses at the end of its origin line:
// an origin text without one makes them file the message as from 0:0/0.
void warnOriginWithoutAddress(ConfigLine& line, std::string_view origin) {
    std::size_t open = origin.rfind('(');
    std::size_t close = origin.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open &&
        origin.substr(open, close - open).find('/') != std::string_view::npos)
        return;
    line.g.out.printErr("%s line %d: the origin \"%s\" carries no address in parentheses; peers "
                        "file such echomail as from 0:0/0 - end it with (net/node)\n",
                        configName(line.g), line.number, std::string(origin).c_str());
}

void readOrigin(ConfigLine& line) {
    Gateway& g = line.g;
    std::string_view arg = skipBlanks(from(line.text, 7));
    if (arg.empty() || arg[0] != '^') {
        if (fits(line, arg, TEXT_LIMIT, "Origin")) {
            g.config.defaultOrigin = std::string(arg);
            warnOriginWithoutAddress(line, arg);
        }
        return;
    }
    std::size_t end = 1;
    while (end < arg.size() && !ftn::isConfigBlank(arg[end]))
        ++end;
    std::string_view tag = arg.substr(1, end - 1);
    std::string_view origin = skipBlanks(arg.substr(end));
    if (!fits(line, origin, TEXT_LIMIT, "Origin")) return;
    warnOriginWithoutAddress(line, origin);
    for (GateArea& area : g.config.gateAreas) {
        if (area.echoTag != tag) continue;
        area.areaOrigin = std::string(origin);
        if (g.traceMode)
            g.out.print("Found Origin for area %s = %s\n", area.echoTag.c_str(),
                        area.areaOrigin.c_str());
        break;
    }
}

// PKTPASSWORD net/node password: the packets for that node carry it, and its packets must.
void readPacketPassword(ConfigLine& line) {
    Gateway& g = line.g;
    ftn::PacketPasswordEntry entry;
    bool cut = false;
    if (!ftn::readPacketPassword(skipBlanks(from(line.text, 11)), entry, cut)) {
        g.out.printErr("%s line %d: PKTPASSWORD needs an address and a password; line ignored\n",
                       configName(g), line.number);
        return;
    }
    if (cut)
        g.out.printErr("packet password for %d/%d cut to its first %d characters\n", entry.net,
                       entry.node, static_cast<int>(ftn::PACKET_PASSWORD_LIMIT));
    if (g.config.packetPasswords.size() >= MAX_NODE_USERS) {
        g.out.print("Too many PKTPASSWORD lines - need to recompile\n");
        line.fail();
        return;
    }
    g.config.packetPasswords.push_back(entry);
}

// MSGID: exported messages carry a ^AMSGID kludge made from the post's serial.
void readMsgid(ConfigLine& line) {
    line.g.config.writeMsgid = true;
}

// DUPEBASE entries: the import posts no echomail twice into one sub (DROP is read, and changes
// nothing here: a duplicate is never posted).
void readDupeBase(ConfigLine& line) {
    std::string problem;
    if (ftn::parseDupeSetting(skipBlanks(from(line.text, 8)), line.g.config.dupes, problem)) return;
    line.g.out.printErr("%s line %d: %s\n", configName(line.g), line.number, problem.c_str());
    line.fail();
}

void readTear(ConfigLine& line) {
    std::string_view text = from(line.text, 5);
    if (fits(line, text, TEXT_LIMIT, "Tear text")) line.g.config.tearText = std::string(text);
}

void readDead(ConfigLine& line) {
    line.g.config.deadSub = number16(from(line.text, 5));
}

void readArea(ConfigLine& line) {
    Gateway& g = line.g;
    std::string_view arg = skipBlanks(from(line.text, 5));
    std::size_t nameEnd = arg.find_first_of(" ^");
    std::string_view name = arg.substr(0, nameEnd);
    int subNumber = -1;
    for (int i = 0; i < g.wwiv.subCount() && subNumber < 0; ++i)
        if (platform::equalsNoCase(g.wwiv.subs[static_cast<std::size_t>(i)].fileName(), name))
            subNumber = i;
    if (subNumber < 0) {
        g.out.print("Failed to locate WWIV message sub for echo %s\n", std::string(name).c_str());
        if (g.wwiv.subCount() == 0)
            g.out.printErr("%sSUBS.DAT holds no sub at all: it is empty or too short\n",
                           g.wwiv.config.dataDir().c_str());
        else
            g.out.printErr("no sub of %sSUBS.DAT (%d subs) has the file name %s\n",
                           g.wwiv.config.dataDir().c_str(), g.wwiv.subCount(),
                           std::string(name).c_str());
        line.fail();
        return;
    }
    GateArea area;
    area.subNumber = static_cast<std::int16_t>(subNumber);
    std::size_t caret = arg.find('^');
    if (caret != npos) area.areaFlags = number16(arg.substr(caret + 1));
    std::size_t colon = arg.find(':');
    std::string_view tag = colon == npos ? name : arg.substr(colon + 1);
    if (!fits(line, tag, TEXT_LIMIT, "Echo tag")) return;
    area.echoTag = std::string(tag);
    if (g.config.gateAreas.size() >= MAX_GATE_AREAS) {
        g.out.print("Too many AREA lines - need to recompile\n");
        line.fail();
        return;
    }
    g.config.gateAreas.push_back(std::move(area));
}

void readPath(ConfigLine& line, std::size_t at, std::string& path) {
    std::string_view text = from(line.text, at);
    if (!fits(line, text, PATH_LIMIT, "Path")) return;
    path = std::string(text);
    platform::completeDirectoryPrefix(path, PATH_LIMIT);
}

void readOutPath(ConfigLine& line) {
    readPath(line, 8, line.g.config.outPath);
}
void readInPath(ConfigLine& line) {
    readPath(line, 7, line.g.config.inPath);
}

struct Keyword {
    std::string_view word;
    void (*apply)(ConfigLine&);
};

// The gateway works within one zone: a USER address in another zone than NODE's is read as
// net/node of NODE's zone, so the sysop is told at load.
void reportOtherZones(Gateway& g, const char* name) {
    const GatewayConfig& c = g.config;
    if (c.ownZone == 0) return;
    for (const ZoneMention& m : c.zoneMentions) {
        if (m.zone == c.ownZone) continue;
        g.out.printErr("%s line %d: %s is in zone %d, but NODE is in zone %d; quaymark works "
                       "within one zone and reads it as net/node of zone %d\n",
                       name, m.line, m.text.c_str(), m.zone, c.ownZone, c.ownZone);
    }
}

// In this order; every keyword a line begins with applies.
constexpr Keyword KEYWORDS[] = {
    {"NODE", readNode},       {"USER", readUserLine},     {"ORIGIN:", readOrigin},
    {"TEAR:", readTear},      {"DEAD", readDead},         {"AREA", readArea},
    {"OUTPATH", readOutPath}, {"INPATH", readInPath},     {"PKTPASSWORD", readPacketPassword},
    {"MSGID", readMsgid},     {"DUPEBASE", readDupeBase},
};

} // namespace

void readGatewayConfig(Gateway& g, const std::string& bytes) {
    const char* name = configName(g);
    ftn::ConfigLineReader reader(bytes);
    std::string text;
    while (true) {
        ftn::ConfigLineReader::Result result = reader.next(text, CONFIG_LINE_LIMIT);
        if (result == ftn::ConfigLineReader::Result::End) {
            ftn::warnUnterminatedLine(g.out, name, reader.unterminatedTail());
            break;
        }
        ConfigLine line{g, text, reader.lineNumber()};
        if (result == ftn::ConfigLineReader::Result::TooLong) {
            g.out.printErr("Line %d longer than %zu characters:%s\n", reader.lineNumber(),
                           CONFIG_LINE_LIMIT, line.c_str());
            line.fail();
            break;
        }
        bool matched = false;
        for (const Keyword& keyword : KEYWORDS) {
            if (!ftn::startsWithKeyword(text, keyword.word)) continue;
            matched = true;
            keyword.apply(line);
            if (line.stop) break;
        }
        if (line.stop) break;
        // Still ignored, as comments are; but a misspelt keyword (NOD, INBOUND) would otherwise
        // go unseen.
        std::string_view word = matched ? std::string_view() : ftn::keywordLikeWord(text);
        if (!word.empty())
            g.out.printErr("%s line %d: unknown keyword '%s', line ignored\n", name, line.number,
                           std::string(word).c_str());
    }
    reportOtherZones(g, name);
}

void loadGatewayConfig(Gateway& g) {
    GatewayConfig& c = g.config;
    c.nodeUsers.clear();
    g.currentNodeUser = 0;
    c.ownNet = -1;
    c.ownNode = -1;
    c.deadSub = 0;
    c.tearText = DEFAULT_TEAR_TEXT;

    c.ownZone = 0;
    c.ownNodeGiven = false;
    c.zoneMentions.clear();
    const char* name = configName(g);
    if (g.traceMode) g.out.print("Opening configuration file %s\n", name);
    std::string bytes;
    int error = 0;
    if (!platform::readWholeFile(name, bytes, error)) {
        g.out.print("error opening Q7config file: %s. errno=%d\n", name, error);
        g.fail(STATUS_SETUP);
        return;
    }
    readGatewayConfig(g, bytes);
    // Without NODE every packet would go out from -1/-1, and tosser mode would look for
    // packets named for that address: nothing is imported or exported.
    if (g.runStatus == STATUS_OK && (g.importMode || g.exportMode) && !c.ownNodeGiven) {
        g.out.printErr("%s has no NODE line: this system's address (NODE net/node) must be set "
                       "before any mail is imported or exported\n",
                       name);
        g.fail(STATUS_CONFIG);
    }
}

std::vector<std::string_view> configKeywords() {
    std::vector<std::string_view> words;
    for (const Keyword& keyword : KEYWORDS)
        words.push_back(keyword.word);
    return words;
}

} // namespace gateway

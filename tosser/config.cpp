// Loads TIDEMESH.CFG: one keyword per line, tried in a fixed order, each filling its part of the
// run's TosserConfig; in test mode every setting is echoed and the tables are listed at the end.
#include "tosser/config.h"

#include "ftn/dupes.h"

#include "ftn/address.h"
#include "ftn/numbers.h"
#include "ftn/textline.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "tosser/tosser.h"

#include <algorithm>
#include <string_view>

namespace tosser {
namespace {

using ftn::NodeAddress;
constexpr std::size_t npos = std::string_view::npos;

// What a keyword handler sees: the run, the line as read, its number, and whether to stop.
struct ConfigLine {
    Tosser& t;
    std::string_view text;
    int number;
    bool stop = false;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::string cut(std::string_view s, std::size_t limit) {
    return std::string(s.substr(0, limit));
}

std::int16_t number16(std::string_view s) {
    return ftn::low16(ftn::decimalPrefix(s));
}

// The first word of an argument, to show an address as the sysop wrote it.
std::string_view firstWord(std::string_view arg) {
    return arg.substr(0, arg.find_first_of(" \t"));
}

// net/node at the start of an argument, in any of the forms readAddress takes; a zone is noted.
std::size_t readConfigAddress(ConfigLine& line, std::string_view arg, NodeAddress& address) {
    std::int16_t zone = 0;
    std::size_t rest = ftn::readAddress(arg, address, zone);
    noteZone(line.t.config, TOSSER_CONFIG_NAME, line.number, zone, firstWord(arg));
    return rest;
}

void expectingSlash(ConfigLine& line) {
    line.t.out.print("Expecting slash at line %s\n", std::string(line.text).c_str());
}

// The text after the first space at or after `from`, or npos when there is none.
std::size_t afterSpace(std::string_view arg, std::size_t from) {
    std::size_t space = arg.find(' ', from);
    return space == npos ? npos : space + 1;
}

// Calls `visit` for each token of an address list: blanks before a token are skipped, a token
// ends at the next space (a tab does not end it) and keeps at most its first 19 characters.
template <typename Visit> void forEachToken(std::string_view list, Visit visit) {
    std::size_t i = 0;
    for (;;) {
        while (i < list.size() && isBlank(list[i]))
            ++i;
        if (i >= list.size()) return;
        std::size_t end = std::min(list.find(' ', i), list.size());
        visit(list.substr(i, std::min(end - i, ADDRESS_TOKEN_LIMIT)));
        i = end;
    }
}

template <typename Visit>
void forEachListAddress(ConfigLine& line, std::string_view list, Visit visit) {
    ftn::AddressListContext context;
    forEachToken(list, [&](std::string_view token) {
        NodeAddress address = ftn::decodeListAddress(token, context, ftn::ListForms::NODES_OR_ALL);
        noteZone(line.t.config, TOSSER_CONFIG_NAME, line.number, context.tokenZone, token);
        visit(address);
    });
}

// Appends to a fixed table; when it is full, says so and puts the entry in the last slot.
template <typename Entry>
void addEntry(Tosser& t, std::vector<Entry>& table, std::size_t capacity, const Entry& entry,
              const char* fullMessage) {
    if (table.size() < capacity) {
        table.push_back(entry);
        return;
    }
    t.out.print("%s", fullMessage);
    table.back() = entry;
}

void onMyNode(ConfigLine& line, std::string_view arg) {
    auto& address = line.t.config.myAddress;
    line.t.config.myAddressGiven = true;
    // The zone is this system's own, so it is not a mention to check but the reference.
    if (ftn::readAddress(arg, address, line.t.config.myZone) == ftn::NO_SLASH) expectingSlash(line);
    if (line.t.testMode) line.t.out.print("Mynode is %d/%d\n", address.net, address.node);
}

void onNetmail(ConfigLine& line, std::string_view arg) {
    auto& address = line.t.config.netmailAddress;
    if (readConfigAddress(line, arg, address) == ftn::NO_SLASH) expectingSlash(line);
    if (line.t.testMode) line.t.out.print("Netmail node is %d/%d\n", address.net, address.node);
}

// PASSWORD net/node [^access] password. An entry without an address or without a password is
// not added: it could only ever match by accident.
void onPassword(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    if (t.config.passwordTable.size() >= MAX_PASSWORDS) {
        t.out.print("At line %d -- too many passwords\n", line.number);
        t.fail(EXIT_CONFIG);
        line.stop = true;
        return;
    }
    PasswordEntry entry;
    NodeAddress address;
    std::size_t rest = readConfigAddress(line, arg, address);
    if (rest != ftn::NO_SLASH) rest = afterSpace(arg, rest);
    if (rest == npos) {
        expectingSlash(line);
        return;
    }
    std::string_view text = skipBlanks(arg.substr(rest));
    if (!text.empty() && text[0] == '^') {
        entry.access = static_cast<std::uint8_t>(ftn::hexPrefix(text.substr(1)) & 0xFF);
        if (t.testMode) t.out.print("Found password AR = %x\n", entry.access);
        std::size_t end = text.find_first_of(" \t");
        text = end == npos ? std::string_view() : skipBlanks(text.substr(end));
    }
    if (text.empty()) {
        expectingSlash(line);
        return;
    }
    entry.net = address.net;
    entry.node = address.node;
    entry.password = cut(text, PASSWORD_LIMIT);
    t.config.passwordTable.push_back(entry);
}

void onPointNet(ConfigLine& line, std::string_view arg) {
    line.t.config.pointNet = number16(arg);
    if (line.t.testMode) line.t.out.print("Point Net is %d\n", line.t.config.pointNet);
}

// LIMIT net/node count. A line without an address or a count adds nothing.
void onLimit(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    if (t.config.limitTable.size() >= MAX_LIMITS) {
        t.out.print("Max number of LIMIT lines exceeded\n");
        return;
    }
    NodeAddress address;
    std::size_t rest = readConfigAddress(line, arg, address);
    if (rest != ftn::NO_SLASH) rest = afterSpace(arg, rest);
    if (rest == npos) {
        expectingSlash(line);
        return;
    }
    LimitEntry entry;
    entry.net = address.net;
    entry.node = address.node;
    entry.limit = number16(arg.substr(rest));
    t.config.limitTable.push_back(entry);
}

// ROUTE target list: every listed address is routed to the target.
void onRoute(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    NodeAddress target;
    std::size_t rest = readConfigAddress(line, arg, target);
    if (rest == ftn::NO_SLASH) {
        expectingSlash(line);
        return;
    }
    if (t.testMode) t.out.print("Routing to node %d/%d\n", target.net, target.node);
    rest = afterSpace(arg, rest);
    if (rest == npos) return;
    forEachListAddress(line, arg.substr(rest), [&](NodeAddress from) {
        RouteEntry entry{from.net, from.node, target.net, target.node, line.number};
        addEntry(t, t.config.routeTable, MAX_ROUTES, entry,
                 "Too many routing entries - must recompile\n");
    });
}

void addDispositions(ConfigLine& line, std::string_view arg, char flavour) {
    Tosser& t = line.t;
    forEachListAddress(line, arg, [&](NodeAddress address) {
        DispositionEntry entry{address.net, address.node, flavour};
        addEntry(t, t.config.dispositionTable, MAX_DISPOSITIONS, entry,
                 "Too many disposition entries - must recompile\n");
    });
}

void onCrash(ConfigLine& line, std::string_view arg) {
    addDispositions(line, arg, 'C');
}
void onHold(ConfigLine& line, std::string_view arg) {
    addDispositions(line, arg, 'H');
}
void onNormal(ConfigLine& line, std::string_view arg) {
    addDispositions(line, arg, 'O');
}

void onVia(ConfigLine& line, std::string_view arg) {
    line.t.config.viaText = cut(arg, VIA_TEXT_LIMIT);
    if (line.t.testMode) line.t.out.print("Via Line is %s\n", line.t.config.viaText.c_str());
}

void onArcText(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    addEntry(t, t.config.arcTextTable, MAX_ARCTEXT, cut(arg, ARCTEXT_LIMIT),
             "Too many ARCTEXT lines\n");
    if (t.testMode)
        t.out.print("ARC type %d is %s\n", static_cast<int>(t.config.arcTextTable.size() - 1),
                    t.config.arcTextTable.back().c_str());
}

// ARCMAIL list: addresses (no ALL), and ^n tokens choosing the archiver for the addresses after
// them. The method must name an ARCTEXT line already read.
void onArcmail(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    auto& table = t.config.arcmailTable;
    if (table.size() >= MAX_ARCMAIL) t.out.print("Too many ARCMAIL lines\n");
    std::uint8_t method = 0;
    ftn::AddressListContext context;
    forEachToken(arg, [&](std::string_view token) {
        if (token[0] == '^') {
            long chosen = ftn::decimalPrefix(token.substr(1));
            if (t.testMode) t.out.print("type %d\n", static_cast<int>(chosen));
            // A negative number would index before the table, so it is refused as well.
            if (chosen >= 0 && static_cast<std::size_t>(chosen) < t.config.arcTextTable.size())
                method = static_cast<std::uint8_t>(chosen);
            else
                t.out.print("Invalid arctype at line %s\n", std::string(line.text).c_str());
            return;
        }
        NodeAddress address = ftn::decodeListAddress(token, context, ftn::ListForms::NODES);
        noteZone(t.config, TOSSER_CONFIG_NAME, line.number, context.tokenZone, token);
        ArcmailEntry entry{address.net, address.node, method, 0};
        addEntry(t, table, MAX_ARCMAIL, entry, "Too many ARCmail entries - must recompile\n");
    });
}

// The directory keywords' paths; an existing directory gets its trailing separator.
const std::string& setPath(std::string& path, std::string_view arg) {
    path = cut(arg, PATH_LIMIT);
    platform::completeDirectoryPrefix(path, PATH_LIMIT);
    return path;
}

void onInPath(ConfigLine& line, std::string_view arg) {
    const auto& path = setPath(line.t.config.inboundPath, arg);
    if (line.t.testMode) line.t.out.print("Inbound Path is %s\n", path.c_str());
}
void onOutPath(ConfigLine& line, std::string_view arg) {
    const auto& path = setPath(line.t.config.outboundPath, arg);
    if (line.t.testMode) line.t.out.print("Outbound Path is %s\n", path.c_str());
}
void onArcPath(ConfigLine& line, std::string_view arg) {
    const auto& path = setPath(line.t.config.arcmailPath, arg);
    if (line.t.testMode) line.t.out.print("ARCmail Path is %s\n", path.c_str());
}
void onFrontDoor(ConfigLine& line, std::string_view arg) {
    const auto& path = setPath(line.t.config.frontDoorPath, arg);
    if (line.t.testMode) line.t.out.print("Frontdoor Path is %s\n", path.c_str());
}

void onBadOrigin(ConfigLine& line, std::string_view arg) {
    auto policy = static_cast<std::uint8_t>(ftn::decimalPrefix(arg) & 0xFF);
    line.t.config.badOriginPolicy = policy;
    if (!line.t.testMode) return;
    switch (policy) {
    case BAD_ORIGIN_NO_ACTION:
        line.t.out.print("Bad origin: no action\n");
        break;
    case BAD_ORIGIN_TRUNCATE_RIGHT:
        line.t.out.print("Bad origin: truncate from right\n");
        break;
    case BAD_ORIGIN_TRUNCATE_LEFT:
        line.t.out.print("Bad origin: truncate from left\n");
        break;
    case BAD_ORIGIN_NEW_LINE:
        line.t.out.print("Bad origin: Make new origin line\n");
        break;
    default:
        line.t.out.print("Bad origin: -----invalid value-----\n");
        break;
    }
}

// PKTPASSWORD net/node password: the password of the packets exchanged with the node, cut to
// the 8 bytes of the packet header's password field.
void onPacketPassword(ConfigLine& line, std::string_view arg) {
    Tosser& t = line.t;
    PacketPasswordEntry entry;
    bool cut = false;
    if (!ftn::readPacketPassword(arg, entry, cut)) {
        t.out.printErr("PKTPASSWORD needs an address and a password at line %d; line ignored\n",
                       line.number);
        return;
    }
    if (cut)
        t.out.printErr("packet password for %d/%d cut to its first %d characters\n", entry.net,
                       entry.node, static_cast<int>(PACKET_PASSWORD_LIMIT));
    if (t.config.packetPasswordTable.size() >= MAX_PACKET_PASSWORDS) {
        t.out.printErr("Too many packet passwords - must recompile\n");
        t.config.packetPasswordTable.back() = entry;
        return;
    }
    t.config.packetPasswordTable.push_back(entry);
}

void onUnpack(ConfigLine& line, std::string_view arg) {
    line.t.config.unpackCommand = cut(arg, UNPACK_LIMIT);
}

// A number of seconds, 0 or more.
int seconds(std::string_view arg) {
    long value = ftn::decimalPrefix(arg);
    return value < 0 ? 0 : value > 86400 ? 86400 : static_cast<int>(value);
}

void onLockWait(ConfigLine& line, std::string_view arg) {
    line.t.config.lockWaitSeconds = seconds(arg);
}
void onBusyWait(ConfigLine& line, std::string_view arg) {
    line.t.config.busyWaitSeconds = seconds(arg);
}

// A LIMIT line only makes sense for an ARCmail node: the mailer sends no .LM packet itself.
void warnLimitWithoutArcmail(Tosser& t) {
    for (const LimitEntry& limit : t.config.limitTable) {
        if (isArcmailNode(t.config, limit.net, limit.node)) continue;
        t.out.printErr("LIMIT %d/%d: not an ARCmail node; no mailer sends its .LM packets - make "
                       "it an ARCmail node\n",
                       limit.net, limit.node);
    }
}

// DUPEBASE entries [DROP]: a base that a run is better stopped than started without, since a
// sysop who asked for one relies on it.
void onDupeBase(ConfigLine& line, std::string_view arg) {
    std::string problem;
    if (ftn::parseDupeSetting(arg, line.t.config.dupes, problem)) return;
    line.t.out.printErr("TIDEMESH.CFG line %d: %s\n", line.number, problem.c_str());
    line.t.fail(EXIT_CONFIG);
}

struct Keyword {
    std::string_view word;
    void (*handle)(ConfigLine&, std::string_view argument);
};

// In the order they are tried; the first whose letters begin the line takes it.
constexpr Keyword KEYWORDS[] = {
    {"MYNODE", onMyNode},
    {"PASSWORD", onPassword},
    {"NETMAIL", onNetmail},
    {"POINTNET", onPointNet},
    {"LIMIT", onLimit},
    {"ROUTE", onRoute},
    {"CRASH", onCrash},
    {"CONT", onCrash},
    {"HOLD", onHold},
    {"NORM", onNormal},
    {"VIA", onVia},
    {"ARCTEXT", onArcText},
    {"ARCMAIL", onArcmail},
    {"INPATH", onInPath},
    {"OUTPATH", onOutPath},
    {"ARCPATH", onArcPath},
    {"FRONTDOOR", onFrontDoor},
    {"BADORIGIN", onBadOrigin},
    {"PKTPASSWORD", onPacketPassword},
    {"UNPACK", onUnpack},
    {"LOCKWAIT", onLockWait},
    {"BUSYWAIT", onBusyWait},
    {"DUPEBASE", onDupeBase},
};

void processLine(ConfigLine& line) {
    std::string_view start = skipBlanks(line.text);
    for (const Keyword& keyword : KEYWORDS) {
        if (!ftn::startsWithKeyword(start, keyword.word)) continue;
        keyword.handle(line, skipBlanks(start.substr(keyword.word.size())));
        return;
    }
    // Still ignored, as comments are; but a misspelt keyword (MYNOD) would otherwise go unseen.
    std::string_view word = ftn::keywordLikeWord(start);
    if (!word.empty())
        line.t.out.printErr("TIDEMESH.CFG line %d: unknown keyword '%s', line ignored\n",
                            line.number, std::string(word).c_str());
}

void printSummary(Tosser& t) {
    const TosserConfig& c = t.config;
    t.out.print("%d dispositions.\n", static_cast<int>(c.dispositionTable.size()));
    for (const auto& d : c.dispositionTable)
        t.out.print("Disposition of %d/%d is %c\n", d.net, d.node, d.flavour);
    t.out.print("%d routes.\n", static_cast<int>(c.routeTable.size()));
    for (const auto& r : c.routeTable)
        t.out.print("Routing %d/%d to %d/%d\n", r.fromNet, r.fromNode, r.toNet, r.toNode);
    t.out.print("%d ARCmail entries\n", static_cast<int>(c.arcmailTable.size()));
    for (const auto& a : c.arcmailTable)
        t.out.print("Arcing mail to %d/%d by method %d\n", a.net, a.node, a.method);
    t.out.print("%d passwords\n", static_cast<int>(c.passwordTable.size()));
    for (const auto& p : c.passwordTable)
        t.out.print("Password for %d/%d access %02x\n", p.net, p.node, p.access);
    t.out.print("%d limits\n", static_cast<int>(c.limitTable.size()));
    for (const auto& l : c.limitTable)
        t.out.print("Limit node %d/%d to %d messages\n", l.net, l.node, l.limit);
}

} // namespace

void noteZone(TosserConfig& config, const char* file, int line, std::int16_t zone,
              std::string_view text) {
    if (zone != 0) config.zoneMentions.push_back({file, line, zone, std::string(text)});
}

void checkLoadedConfig(Tosser& t) {
    const TosserConfig& c = t.config;
    if (!c.myAddressGiven) {
        t.out.printErr("TIDEMESH.CFG has no MYNODE line: this system's address (MYNODE net/node) "
                       "must be set before any mail is tossed\n");
        t.fail(EXIT_CONFIG);
        return;
    }
    // Mail for this system is never routed away (see rerouteAddress): a pattern that covers the
    // own address is most likely the "everything through the hub" of a new sysop.
    for (const RouteEntry& r : c.routeTable) {
        if (!routeCovers(r, c.myAddress.net, c.myAddress.node)) continue;
        std::string pattern = r.fromNode == ftn::NODE_ALL
                                  ? std::to_string(r.fromNet) + "/ALL"
                                  : std::to_string(r.fromNet) + "/" + std::to_string(r.fromNode);
        t.out.printErr("TIDEMESH.CFG line %d: ROUTE %d/%d %s covers this system's own address "
                       "%d/%d; mail for %d/%d and its points is never routed away\n",
                       r.line, r.toNet, r.toNode, pattern.c_str(), c.myAddress.net,
                       c.myAddress.node, c.myAddress.net, c.myAddress.node);
    }
    if (c.myZone == 0) return;
    for (const ZoneMention& m : c.zoneMentions) {
        if (m.zone == c.myZone) continue;
        t.out.printErr("%s line %d: %s is in zone %d, but MYNODE is in zone %d; tidemesh routes "
                       "within one zone and reads it as net/node of zone %d\n",
                       m.file, m.line, m.text.c_str(), m.zone, c.myZone, c.myZone);
    }
}

void loadTosserConfig(Tosser& t) {
    std::string bytes;
    int error = 0;
    if (!platform::readWholeFile(TOSSER_CONFIG_NAME, bytes, error)) {
        t.out.print("error opening system_config_file file: %s. errno=%d\n", TOSSER_CONFIG_NAME,
                    error);
        t.fail(EXIT_CONFIG);
        return;
    }
    ftn::ConfigLineReader reader(std::move(bytes));
    std::string text;
    for (;;) {
        auto result = reader.next(text, CONFIG_LINE_LIMIT);
        if (result == ftn::ConfigLineReader::Result::End) {
            ftn::warnUnterminatedLine(t.out, TOSSER_CONFIG_NAME, reader.unterminatedTail());
            break;
        }
        if (result == ftn::ConfigLineReader::Result::TooLong) {
            t.out.print("Line %d too long in TIDEMESH.CFG at %s\n", reader.lineNumber(),
                        text.c_str());
            t.fail(EXIT_CONFIG);
            return;
        }
        // A NUL byte ends the line's text, as it would end a string read from it.
        ConfigLine line{t, std::string_view(text).substr(0, text.find('\0')), reader.lineNumber()};
        processLine(line);
        if (line.stop) return;
    }
    if (t.config.netmailAddress.net == 0) t.config.netmailAddress = t.config.myAddress;
    if (t.testMode) printSummary(t);
    warnLimitWithoutArcmail(t);
}

const PacketPasswordEntry* findPacketPassword(const TosserConfig& config, std::int16_t net,
                                              std::int16_t node) {
    return ftn::findPacketPassword(config.packetPasswordTable, net, node);
}

bool isArcmailNode(const TosserConfig& config, std::int16_t net, std::int16_t node) {
    for (const ArcmailEntry& arc : config.arcmailTable) {
        if (arc.net == net && arc.node == node) return true;
    }
    return false;
}

void markArcmailTouched(TosserConfig& config, std::int16_t net, std::int16_t node) {
    for (ArcmailEntry& arc : config.arcmailTable) {
        if (arc.net == net && arc.node == node) arc.touched = 1;
    }
}

std::vector<std::string_view> configKeywords() {
    std::vector<std::string_view> words;
    for (const Keyword& keyword : KEYWORDS)
        words.push_back(keyword.word);
    return words;
}

} // namespace tosser

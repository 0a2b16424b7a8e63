// Areafix request processing: the password and list option from the subject, the add and
// remove requests from the text, the report built within its fixed buffer, and the report
// netmail back to the sender.
#include "tosser/areafix.h"

#include "ftn/dupes.h"
#include "tosser/dupecheck.h"

#include "ftn/text.h"
#include "platform/format.h"
#include "platform/names.h"
#include "tosser/tosser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace tosser {
namespace {

using ftn::KLUDGE;
constexpr std::string_view SKIPPED_BETWEEN_LINES{"\r\n\x8D ", 4};
// A request line also ends at a bare LF, as every reader of message text accepts LF-only line
// ends; otherwise such a message would be one request with the LFs inside its tag.
constexpr std::string_view REQUEST_LINE_END{"\r\n\x8D", 3};
constexpr std::string_view PASSWORD_END{" \r\n\x8D", 4};
constexpr const char* AREAFIX_FROM_SUFFIX = " (Areafix)";
constexpr const char* REPORT_SUBJECT = "Echo change request";
constexpr const char* LIST_HEAD =
    "\r\nAreaname (* indicates you are set to receive it)\r\n----------       -----\r\n";

// The report and the NUL it is sent with fill the buffer at most.
constexpr std::size_t REPORT_CAPACITY = AREAFIX_REPORT_LIMIT - 1;
// The list is only begun while the room for the requests' cut line is still free, so its own
// cut line always fits.
static_assert(std::char_traits<char>::length(AREAFIX_LIST_CUT) <=
              std::char_traits<char>::length(AREAFIX_REQUESTS_CUT));

// True when `extra` more bytes still leave room for `cutLine` in the report.
bool fits(const std::string& report, std::size_t extra, const char* cutLine) {
    return report.size() + extra + std::strlen(cutLine) <= REPORT_CAPACITY;
}

bool isSender(const AreaNode& receiver, ftn::NodeAddress sender) {
    return receiver.net == sender.net && receiver.node == sender.node;
}

// An area without access groups is visible to everybody; one with groups only to a sender
// whose access byte shares a bit with them.
bool visible(const EchoArea& area, std::uint8_t access) {
    unsigned groups = (area.flags & AREA_GROUPS) >> 8;
    return groups == 0 || (groups & access) != 0;
}

int findVisibleArea(const Tosser& t, std::string_view tag, std::uint8_t access) {
    const auto& areas = t.areas.echoAreaTable;
    for (std::size_t i = 0; i < areas.size(); ++i)
        if (visible(areas[i], access) && platform::equalsNoCase(tag, areas[i].tag))
            return static_cast<int>(i);
    return -1;
}

const PasswordEntry* findPassword(const Tosser& t, ftn::NodeAddress sender, std::string_view word) {
    for (const PasswordEntry& entry : t.config.passwordTable)
        if (entry.net == sender.net && entry.node == sender.node &&
            platform::equalsNoCase(word, entry.password))
            return &entry;
    return nullptr;
}

// The tag of a request line: spaces cut from both ends, at most AREAFIX_LINE_LIMIT characters.
std::string requestTag(std::string_view line) {
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = line.find_last_not_of(' ');
    return std::string(line.substr(first, last - first + 1).substr(0, AREAFIX_LINE_LIMIT));
}

// The link that leads to the receiver after `prev`: the area's first receiver when `prev` is
// NO_AREA_NODE.
int& linkAfter(Tosser& t, int area, int prev) {
    if (prev == NO_AREA_NODE)
        return t.areas.echoAreaTable[static_cast<std::size_t>(area)].firstNode;
    return t.areas.areaNodePool[static_cast<std::size_t>(prev)].next;
}

// What one request does: the report lines it adds and the receiver list change it makes. It is
// settled first and carried out only when its lines fit the report.
struct Outcome {
    enum class Change { NONE, ADD, REMOVE } change = Change::NONE;
    int area = -1;
    int prev = NO_AREA_NODE; // receiver before the place of the change (none: the list head)
    std::vector<std::string> lines;
};

struct Request {
    Tosser& t;
    ftn::NodeAddress sender;
    std::uint8_t access;
    std::string& report;
    bool cut = false; // the report is full; no further request is carried out
};

Outcome planRemoval(Request& r, const std::string& tag) {
    Tosser& t = r.t;
    const ftn::NodeAddress s = r.sender;
    Outcome o;
    if (t.testMode) t.out.print("Trying to delete echo '%s'\n", tag.c_str());
    int a = findVisibleArea(t, tag, r.access);
    int found = NO_AREA_NODE;
    int prev = NO_AREA_NODE;
    if (a >= 0) {
        const auto& pool = t.areas.areaNodePool;
        for (int i = t.areas.echoAreaTable[static_cast<std::size_t>(a)].firstNode;
             i != NO_AREA_NODE; i = pool[static_cast<std::size_t>(i)].next) {
            if (isSender(pool[static_cast<std::size_t>(i)], s)) {
                found = i;
                break;
            }
            prev = i;
        }
    }
    // Also when the area exists but the sender does not receive it: the sender learns that
    // the request did nothing.
    if (found == NO_AREA_NODE) {
        o.lines.push_back(
            platform::formatText("Can't delete echo '%s', node %d/%d not already receiving it\r\n",
                                 tag.c_str(), s.net, s.node));
    } else if (t.areas.echoAreaTable[static_cast<std::size_t>(a)].flags & AREA_REQUIRED) {
        o.lines.push_back(
            platform::formatText("Area: %s - this area is required: not deleted by %d/%d\r\n",
                                 tag.c_str(), s.net, s.node));
    } else {
        o.change = Outcome::Change::REMOVE;
        o.area = a;
        o.prev = prev;
        o.lines.push_back(platform::formatText("Area: %s - deleted %d/%d from scan\r\n",
                                               tag.c_str(), s.net, s.node));
    }
    return o;
}

Outcome planAddition(Request& r, const std::string& tag) {
    Tosser& t = r.t;
    const ftn::NodeAddress s = r.sender;
    Outcome o;
    if (t.testMode) t.out.print("Trying to add echo '%s'\n", tag.c_str());
    int a = findVisibleArea(t, tag, r.access);
    if (a < 0) {
        o.lines.push_back(platform::formatText(
            "add request for echo '%s' denied:  Echo not available\r\n", tag.c_str()));
        return o;
    }
    const EchoArea& area = t.areas.echoAreaTable[static_cast<std::size_t>(a)];
    if (t.testMode) t.out.print("Found area: %s\n", area.tag.c_str());

    // The new receiver goes before the first one that sorts after the sender.
    const auto& pool = t.areas.areaNodePool;
    int prev = NO_AREA_NODE;
    bool placeFound = false;
    for (int i = area.firstNode; i != NO_AREA_NODE; i = pool[static_cast<std::size_t>(i)].next) {
        const AreaNode& n = pool[static_cast<std::size_t>(i)];
        if (t.testMode) t.out.print("Looking at node: %d/%d\n", n.net, n.node);
        if (isSender(n, s)) {
            if (t.testMode) t.out.print("Found node match\n");
            o.lines.push_back(
                platform::formatText("Can't add echo '%s', node %d/%d already receiving it\r\n",
                                     tag.c_str(), s.net, s.node));
            return o;
        }
        if (!placeFound && (n.net > s.net || (n.net == s.net && n.node > s.node)))
            placeFound = true;
        else if (!placeFound)
            prev = i;
    }

    bool room = t.areas.areaNodeCount() < MAX_AREA_NODES;
    bool restricted = (area.flags & AREA_RESTRICTED) != 0;
    if (!room)
        o.lines.push_back(platform::formatText(
            "Can't add echo '%s', for node %d/%d no room in internal tables\r\n", tag.c_str(),
            s.net, s.node));
    if (restricted)
        o.lines.push_back(
            platform::formatText("Area: %s - this is a restricted area: not added by %d/%d\r\n",
                                 tag.c_str(), s.net, s.node));
    if (room && !restricted) {
        o.change = Outcome::Change::ADD;
        o.area = a;
        o.prev = prev;
        o.lines.push_back(
            platform::formatText("echo '%s' added for node %d/%d\r\n", tag.c_str(), s.net, s.node));
    }
    return o;
}

void applyChange(Request& r, const Outcome& o) {
    auto& pool = r.t.areas.areaNodePool;
    if (o.change == Outcome::Change::ADD) {
        int next = linkAfter(r.t, o.area, o.prev);
        pool.push_back(AreaNode{r.sender.net, r.sender.node, next});
        linkAfter(r.t, o.area, o.prev) = static_cast<int>(pool.size() - 1);
    } else if (o.change == Outcome::Change::REMOVE) {
        int& link = linkAfter(r.t, o.area, o.prev);
        link = pool[static_cast<std::size_t>(link)].next; // the slot stays taken for this run
    }
}

void appendRequestLine(Request& r, const std::string& line) {
    r.report += line;
    if (r.t.testMode) r.t.out.print("reply='%s'\n\n", r.report.c_str());
}

// Carries out a settled request when its lines fit the report; otherwise ends the report with
// the cut line and leaves this and every later request undone.
void carryOut(Request& r, const Outcome& o) {
    std::size_t size = 0;
    for (const std::string& line : o.lines)
        size += line.size();
    if (!fits(r.report, size, AREAFIX_REQUESTS_CUT)) {
        appendRequestLine(r, AREAFIX_REQUESTS_CUT);
        r.cut = true;
        return;
    }
    applyChange(r, o);
    for (const std::string& line : o.lines)
        appendRequestLine(r, line);
}

// Walks the text: blank space and kludge lines are skipped (kludges deleted), a line beginning
// "--" ends the requests, every other line is one request, carried out only when `matched`.
void walkRequests(Request& r, std::string& text, bool matched) {
    std::size_t pos = 0;
    while (!r.cut) {
        pos = text.find_first_not_of(SKIPPED_BETWEEN_LINES, pos);
        if (pos == std::string::npos) return;
        if (text[pos] == KLUDGE) {
            removeLine(text, pos);
            continue;
        }
        std::size_t end = text.find_first_of(REQUEST_LINE_END, pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end;
        if (line.starts_with("--")) return;
        if (!matched) continue;
        if (line.front() == '-')
            carryOut(r, planRemoval(r, requestTag(line.substr(1))));
        else
            carryOut(r, planAddition(r, requestTag(line)));
    }
}

// The list of the areas visible to the sender, one "*" per receiver entry of the sender.
void appendList(Request& r) {
    Tosser& t = r.t;
    if (!fits(r.report, std::strlen(LIST_HEAD), AREAFIX_LIST_CUT)) {
        r.report += AREAFIX_LIST_CUT;
        return;
    }
    r.report += LIST_HEAD;
    const auto& pool = t.areas.areaNodePool;
    for (const EchoArea& area : t.areas.echoAreaTable) {
        if (!visible(area, r.access)) continue;
        std::string line = platform::formatText("%-20s", area.tag.c_str());
        for (int i = area.firstNode; i != NO_AREA_NODE; i = pool[static_cast<std::size_t>(i)].next)
            if (isSender(pool[static_cast<std::size_t>(i)], r.sender)) line += '*';
        line += "\r\n";
        if (!fits(r.report, line.size(), AREAFIX_LIST_CUT)) {
            r.report += AREAFIX_LIST_CUT;
            return;
        }
        r.report += line;
    }
}

// With a duplicate base the report carries a MSGID, so that a report sent again (by a run whose
// batch was taken back and tossed anew) is the same message for every duplicate check. Its
// digits come from the request (names, subject, date) and the report, so they are the same each
// time that request is answered, and differ for any other.
std::string reportMsgid(const Tosser& t, const std::string& report) {
    const ftn::NodeAddress& me = t.config.myAddress;
    std::string address = t.config.myZone != 0
                              ? platform::formatText("%d:%d/%d", t.config.myZone, me.net, me.node)
                              : platform::formatText("%d/%d", me.net, me.node);
    auto digits = static_cast<unsigned>(ftn::messageKey("", t.message.packed, report));
    return platform::formatText("\x01MSGID: %s %08x\r\n", address.c_str(), digits);
}

// Turns the current message into the report netmail and writes it to the sender.
void sendReport(Tosser& t, std::string report) {
    ftn::PackedMessage& m = t.message.packed;
    if (dupeCheckOn(t)) report.insert(0, reportMsgid(t, report));
    const ftn::NodeAddress sender{m.header.origNet, m.header.origNode};
    m.header.origNet = t.config.myAddress.net;
    m.header.origNode = t.config.myAddress.node;
    m.toUserName = m.fromUserName;
    m.fromUserName = std::string(PRODUCT_NAME) + AREAFIX_FROM_SUFFIX;
    m.subject = REPORT_SUBJECT;

    MessageScan& s = t.scan;
    s.topt = s.fmpt;
    s.fmpt = 0;
    s.originText.clear();
    s.seenByList.clear();
    s.pathList.clear();
    // The report is a netmail of its own: it carries neither the request's AREA line (an
    // unknown tag would turn it into echomail text) nor the request's EID.
    s.areaTag.clear();
    s.eidText.clear();
    s.currentArea = NO_AREA;
    writePackedMessage(t, report, sender.net, sender.node, ' ');
}

bool reserveReport(std::string& report) {
    try {
        report.reserve(AREAFIX_REPORT_LIMIT);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

bool buildAreafixReport(Tosser& t, std::string& text, std::string& report) {
    report.clear();
    const ftn::NodeAddress sender{t.message.packed.header.origNet,
                                  t.message.packed.header.origNode};
    report += platform::formatText("AreaFix Report for %d/%d\r\n", sender.net, sender.node);

    std::string_view subject = t.message.packed.subject;
    std::size_t wordEnd = subject.find_first_of(PASSWORD_END);
    if (wordEnd == std::string_view::npos) wordEnd = subject.size();
    std::string_view word = subject.substr(0, wordEnd).substr(0, AREAFIX_LINE_LIMIT);
    const PasswordEntry* entry = findPassword(t, sender, word);
    if (!entry)
        report += platform::formatText("Password error for %d/%d - no changes will be recorded\r\n",
                                       sender.net, sender.node);
    std::size_t option = subject.find_first_not_of(' ', wordEnd);
    bool listWanted = option != std::string_view::npos && subject.substr(option, 2) == "-L";

    if (t.testMode) {
        t.out.print("<<<<<<<<<<<<<  AREAFIX input  >>>>>>>>>>\n");
        t.out.print("%s", text.c_str());
        t.out.print("<<<<<<<<<<<<<  AREAFIX input  >>>>>>>>>>\n");
    }

    Request r{t, sender, entry ? entry->access : std::uint8_t{0}, report};
    walkRequests(r, text, entry != nullptr);

    t.out.print("<<<<<<<<<<<<<  AREAFIX  >>>>>>>>>>\n");
    t.out.print("%s", report.c_str());
    t.out.print("**********************************\n");

    // A report already cut by its requests has no room for the list.
    if (listWanted && !r.cut) appendList(r);
    return entry != nullptr;
}

void processAreafixRequest(Tosser& t, std::string& text) {
    std::string report;
    if (!reserveReport(report)) {
        t.out.print("Allocation error for areafix reply text\n");
        t.fail(EXIT_MEMORY);
        return;
    }
    bool matched = buildAreafixReport(t, text, report);
    sendReport(t, std::move(report));
    if (matched) saveAreaTable(t);
}

} // namespace tosser

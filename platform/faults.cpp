// Fault injection: the armed faults, their matching against each platform call, the kills at a
// chosen write and the text form the test harness reads.
#include "platform/faults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace platform {
namespace {

// Keeps a process-wide list of armed faults, each with its own counters, and decides from it
// whether a platform call fails. Text is parsed into faults that are armed in order; checkFault
// walks the list and the first fault to fire gives the errno, while killAtWrite looks only at Kill
// faults and leaves the killing to its caller. Only faults fired through checkFault set the shared
// fired state.
struct ArmedFault {
    Fault fault;
    int calls = 0;
    long bytes = 0;
};

std::vector<ArmedFault>& armed() {
    static std::vector<ArmedFault> faults;
    return faults;
}

struct FiredState {
    bool fired = false;
    std::string marker;
};
FiredState& firedState() {
    static FiredState state;
    return state;
}

// Notes that a fault fired; the marker file is made with the bare system call, outside the
// layer whose calls are being failed.
int fire(int error) {
    FiredState& f = firedState();
    if (!f.fired && !f.marker.empty()) {
        int fd = ::open(f.marker.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
    }
    f.fired = true;
    return error;
}

// Letters compare without case and '\\' equals '/', so one path part matches a call that sees
// the path as the program wrote it (open, create) and one that sees the host path (read, write).
char foldPathChar(char c) {
    if (c == '\\') return '/';
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    // Needed when the haystack is empty too: std::search would return begin, which then equals
    // end, and a fault without a path part would miss the call.
    if (needle.empty()) return true;
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return foldPathChar(a) == foldPathChar(b); });
    return it != haystack.end();
}

bool parseOp(std::string_view name, FaultOp& op) {
    static const struct {
        const char* name;
        FaultOp op;
    } names[] = {{"open", FaultOp::Open},
                 {"create", FaultOp::Create},
                 {"read", FaultOp::Read},
                 {"write", FaultOp::Write},
                 {"rename", FaultOp::Rename},
                 {"delete", FaultOp::Delete},
                 {"run", FaultOp::Run},
                 {"seek", FaultOp::Seek},
                 {"length", FaultOp::Length},
                 {"setsize", FaultOp::SetSize},
                 {"sync", FaultOp::Sync},
                 {"close", FaultOp::Close},
                 {"list", FaultOp::List},
                 {"stat", FaultOp::Stat},
                 {"changedir", FaultOp::ChangeDir},
                 {"cwd", FaultOp::CurrentDir},
                 {"kill", FaultOp::Kill},
                 {"noreplacerename", FaultOp::NoReplaceRename},
                 {"unlinkafterlink", FaultOp::UnlinkAfterLink},
                 {"lock", FaultOp::Lock},
                 {"any", FaultOp::Any},
                 {"anyfrom", FaultOp::AnyFrom}};
    for (const auto& n : names) {
        if (name == n.name) {
            op = n.op;
            return true;
        }
    }
    return false;
}

// A whole decimal number of at least `least`: no sign, no blanks, nothing after it.
template <typename Number> bool parseNumber(std::string_view text, Number least, Number& value) {
    if (text.empty()) return false;
    // from_chars reports overflow through ec and stops at the first non-digit, so "12x" stores 12
    // and fails the end check; value can change even when the result is false.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= least;
}

// Gives at least one part, even for empty text, so parts[0] exists in parseEntry. The parts are
// views into text and must not outlive it.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text = text.substr(at + 1);
    }
}

bool parseEntry(std::string_view entry, Fault& fault) {
    std::vector<std::string_view> parts = splitOn(entry, ':');
    if (parts.size() > 5 || !parseOp(parts[0], fault.op)) return false;
    bool kill = fault.op == FaultOp::Kill;
    if (parts.size() < (kill ? 2u : 3u)) return false;
    if (!parseNumber(parts[1], 0, fault.nth)) return false;
    // A kill with a path part still needs this slot filled: "kill:1:0:.PKT" is accepted,
    // "kill:1::.PKT" is not, as an empty number does not parse.
    if (parts.size() > 2 && !parseNumber(parts[2], kill ? 0 : 1, fault.error)) return false;
    if (parts.size() > 3) fault.pathPart = parts[3];
    if (parts.size() > 4 && !parseNumber(parts[4], 0L, fault.afterBytes)) return false;
    return true;
}

} // namespace

void injectFault(const Fault& fault) {
    armed().push_back({fault, 0, 0});
}

// The marker path is kept, so the next fault to fire opens the marker again.
void clearFaults() {
    armed().clear();
    firedState().fired = false;
}

bool faultFired() {
    return firedState().fired;
}

void setFaultFiredMarker(std::string path) {
    firedState().marker = std::move(path);
}

// A fault that fires ends the walk, so entries armed after it do not count that call.
int checkFault(FaultOp op, std::string_view path, std::size_t bytes) {
    for (auto& a : armed()) {
        // These two ignore op and path. AnyFrom with nth 3 lets two calls pass and fails the third
        // and later ones.
        if (a.fault.op == FaultOp::Any || a.fault.op == FaultOp::AnyFrom) {
            ++a.calls;
            bool from = a.fault.op == FaultOp::AnyFrom;
            if (a.calls == a.fault.nth || (from && a.calls > a.fault.nth))
                return fire(a.fault.error);
            continue;
        }
        if (a.fault.op != op || !containsNoCase(path, a.fault.pathPart)) continue;
        // With a byte limit nth plays no part. Under a limit of 1000, writes of 600 and 400 pass
        // and one more byte fails; the failed bytes stay counted, so the limit remains exceeded.
        if (op == FaultOp::Write && a.fault.afterBytes >= 0) {
            a.bytes += static_cast<long>(bytes);
            if (a.bytes > a.fault.afterBytes) return fire(a.fault.error);
            continue;
        }
        ++a.calls;
        if (a.fault.nth == 0 || a.calls == a.fault.nth) return fire(a.fault.error);
    }
    return 0;
}

bool killAtWrite(std::string_view path, std::size_t bytes, std::size_t& allowed) {
    bool kill = false;
    allowed = bytes;
    // There is no early return: each matching Kill fault counts this write, and the smallest
    // allowance wins.
    for (auto& a : armed()) {
        if (a.fault.op != FaultOp::Kill || !containsNoCase(path, a.fault.pathPart)) continue;
        if (a.fault.afterBytes >= 0) {
            long before = a.bytes;
            a.bytes += static_cast<long>(bytes);
            if (a.bytes > a.fault.afterBytes) {
                kill = true;
                // With a limit of 1000, 900 bytes before and 300 now, 100 are allowed. The clamp
                // keeps a negative difference from becoming a huge size_t.
                allowed = std::min(
                    allowed, static_cast<std::size_t>(std::max(0L, a.fault.afterBytes - before)));
            }
            continue;
        }
        ++a.calls;
        if (a.fault.nth == 0 || a.calls == a.fault.nth) {
            kill = true;
            allowed = 0;
        }
    }
    return kill;
}

void killProcess() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137); // not reached: SIGKILL cannot be caught
}

bool installFaultsFromText(std::string_view text) {
    std::vector<Fault> faults;
    for (std::string_view entry : splitOn(text, ';')) {
        if (entry.empty()) continue;
        Fault fault;
        if (!parseEntry(entry, fault)) return false;
        faults.push_back(fault);
    }
    // Arming waits until the last entry has parsed; the new faults join those already armed.
    for (const Fault& fault : faults)
        injectFault(fault);
    return true;
}

} // namespace platform

#include "platform/faults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

struct ArmedFault {
    Fault fault;
    int calls = 0;
    long bytes = 0;
};

std::vector<ArmedFault>& armed() {
    static std::vector<ArmedFault> faults;
    return faults;
}

// Letters compare without case and '\\' equals '/', so one path part matches a call that sees
// the path as the program wrote it (open, create) and one that sees the host path (read, write).
char foldPathChar(char c) {
    if (c == '\\') return '/';
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return foldPathChar(a) == foldPathChar(b); });
    return it != haystack.end();
}

bool parseOp(std::string_view name, FaultOp& op) {
    static const struct {
        const char* name;
        FaultOp op;
    } names[] = {{"open", FaultOp::Open},     {"create", FaultOp::Create},
                 {"read", FaultOp::Read},     {"write", FaultOp::Write},
                 {"rename", FaultOp::Rename}, {"delete", FaultOp::Delete},
                 {"run", FaultOp::Run},       {"lock", FaultOp::Lock}};
    for (const auto& n : names) {
        if (name == n.name) {
            op = n.op;
            return true;
        }
    }
    return false;
}

} // namespace

void injectFault(const Fault& fault) { armed().push_back({fault, 0, 0}); }

void clearFaults() { armed().clear(); }

int checkFault(FaultOp op, std::string_view path, std::size_t bytes) {
    for (auto& a : armed()) {
        if (a.fault.op != op || !containsNoCase(path, a.fault.pathPart)) continue;
        if (op == FaultOp::Write && a.fault.afterBytes >= 0) {
            a.bytes += static_cast<long>(bytes);
            if (a.bytes > a.fault.afterBytes) return a.fault.error;
            continue;
        }
        ++a.calls;
        if (a.fault.nth == 0 || a.calls == a.fault.nth) return a.fault.error;
    }
    return 0;
}

bool installFaultsFromText(std::string_view text) {
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (entry.empty()) continue;
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            std::size_t colon = entry.find(':', start);
            parts.emplace_back(entry.substr(start, colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        Fault fault;
        if (parts.size() < 3 || !parseOp(parts[0], fault.op)) return false;
        fault.nth = std::atoi(parts[1].c_str());
        fault.error = std::atoi(parts[2].c_str());
        if (parts.size() > 3) fault.pathPart = parts[3];
        if (parts.size() > 4) fault.afterBytes = std::atol(parts[4].c_str());
        injectFault(fault);
    }
    return true;
}

} // namespace platform

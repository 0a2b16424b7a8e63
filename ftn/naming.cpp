// Every file name of the mail formats: packets, flow files, LIMIT slices, bundles, time names,
// the hand-over packet, .BAD names and FrontDoor stored messages.
#include "ftn/naming.h"

#include <cstdio>

namespace ftn {
namespace {

unsigned hex16(long value) {
    return static_cast<unsigned>(static_cast<std::uint16_t>(value));
}

std::string withDir(std::string_view dir, const char* tail) {
    std::string name(dir);
    name += tail;
    return name;
}

} // namespace

// Four lower-case hexadecimal digits, as "%04x" writes them. The tosser builds a name for every
// copy of every message, so this avoids a formatted print on that path.
static void appendHex4(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(digits[(value >> shift) & 0xF]);
}

std::string nodeFileName(std::string_view dir, std::int16_t net, std::int16_t node,
                         std::string_view extension) {
    std::string name;
    name.reserve(dir.size() + 10 + extension.size());
    name.append(dir);
    appendHex4(name, hex16(net));
    appendHex4(name, hex16(node));
    name.push_back('.');
    name.append(extension);
    return name;
}

std::string packetName(std::string_view dir, std::int16_t net, std::int16_t node, char flavour) {
    const char ext[] = {flavour, 'U', 'T', '\0'};
    return nodeFileName(dir, net, node, ext);
}

std::string limitPacketName(std::string_view dir, std::int16_t net, std::int16_t node,
                            char letter) {
    const char ext[] = {'L', 'M', letter, '\0'};
    return nodeFileName(dir, net, node, ext);
}

char nextLimitLetter(char letter) {
    if (letter == '9') return 'A';
    // After 'Z' come '[', '\\' and lower-case letters: not valid in a DOS name, a path separator,
    // or the same file as an upper-case slice. The last slice takes the rest of the run's mail.
    if (letter >= 'Z') return 'Z';
    return static_cast<char>(letter + 1);
}

std::string makePacketTimeName(const platform::TimeParts& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d.pkt", t.day % 100, t.hour % 100,
                  t.minute % 100, t.second % 100);
    return name;
}

char flowLetter(char flavour) {
    return flavour == 'O' ? 'F' : flavour;
}

std::string flowFileName(std::string_view dir, std::int16_t net, std::int16_t node, char letter) {
    const char ext[] = {letter, 'L', 'O', '\0'};
    return nodeFileName(dir, net, node, ext);
}

std::string pollFlowFileName(std::string_view dir, std::int16_t net, std::int16_t node,
                             char letter) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "\\%04X%04X.%cLO", hex16(net), hex16(node), letter);
    return withDir(dir, tail);
}

std::string bundleName(std::string_view arcPath, NodeAddress own, NodeAddress dest, int method) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "%04x%04x.MO%1d", hex16(own.net - dest.net),
                  hex16(own.node - dest.node), method);
    return withDir(arcPath, tail);
}

std::string handOverPacketName(std::string_view dir) {
    return withDir(dir, "00000000.PKT");
}

std::string handOverWorkName(std::string_view dir) {
    return withDir(dir, "00000000.QMK");
}

std::string badPacketName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.find_last_of("\\/");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(name) + ".BAD";
    return std::string(name.substr(0, dot + 1)) + "BAD";
}

std::string frontDoorMessageName(std::string_view dir, int number) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "%d.MSG", number);
    return withDir(dir, tail);
}

} // namespace ftn

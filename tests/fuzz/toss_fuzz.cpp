// libFuzzer target for tossing. A fixed system (own address, a point net, routes, dispositions,
// a LIMIT node, Areafix passwords, two echo areas, a Via line) tosses the input as its one
// inbound packet, and the run ends the way a run does, without the archiver. Afterwards every
// outbound packet must read cleanly from its header to its end marker with nothing behind it,
// and the inbound packet must be gone only when the run succeeded. Byte 16 of the input (the
// low byte of the packet header's baud word, which tossing ignores) picks test mode (bit 0)
// and the BADORIGIN policy (bits 1 to 3).
#include "ftn/packet.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/fuzz/fuzzdir.h"
#include "tosser/areas.h"
#include "tosser/config.h"
#include "tosser/outbound.h"
#include "tosser/run.h"
#include "tosser/tosser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tosser;

constexpr std::int64_t CLOCK = 1796126400; // 2026-12-01 12:00:00 UTC
constexpr std::size_t MODE_OFFSET = 16;
constexpr std::size_t TEXT_LIMIT = 32000;

void check(bool condition, const char* what, const std::string& name = "") {
    if (condition) return;
    std::fprintf(stderr, "toss check failed: %s %s\n", what, name.c_str());
    __builtin_trap();
}

std::string tosserConfig(int badOrigin) {
    return "MYNODE 104/100\r\n"
           "POINTNET 30100\r\n"
           "INPATH in\\\r\n"
           "OUTPATH out\\\r\n"
           "VIA Tidemesh 104/100\r\n"
           "BADORIGIN " +
           std::to_string(badOrigin) +
           "\r\n"
           "ROUTE 104/1 200/ALL 300/ALL\r\n"
           "ROUTE 105/1 105/ALL\r\n"
           "CRASH 104/7\r\n"
           "NORM 104/1 105/ALL\r\n"
           "HOLD 104/9\r\n"
           "LIMIT 104/9 2\r\n"
           "PASSWORD 104/7 ^01 SECRET7\r\n"
           "PASSWORD 104/1 UPLINK\r\n"
           "PASSWORD 105/3 ^ff THREE\r\n";
}

constexpr std::string_view AREAFIX_CONFIG = "FIDONEWS     E ^0020 104/1 7 9 105/3 30100/1\r\n"
                                            "LOCALCHAT    E ^0108 104/7 9 30100/2\r\n"
                                            "GROUPED      G ^0100 104/7\r\n";

bool isPacketName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return ext == "OUT" || ext == "CUT" || ext == "HUT" || ext.compare(0, 2, "LM") == 0;
}

// A packet as a reader takes it: a whole header, whole messages, the end marker, and no byte
// after it; the append point is that marker.
void checkPacket(const std::string& name) {
    int error = 0;
    platform::File file = platform::File::openRead(name, error);
    check(file.isOpen(), "open outbound packet", name);
    long length = file.length();
    {
        ftn::PacketReader reader(file);
        std::uint8_t header[ftn::PACKET_HEADER_SIZE];
        check(reader.read(header, sizeof header) == sizeof header, "whole packet header", name);
        ftn::PackedMessage message;
        std::string text;
        for (;;) {
            long at = reader.consumed();
            check(at + 2 <= length, "type word inside the packet", name);
            std::uint16_t type = ftn::readMessageType(reader);
            if (type == 0) {
                check(reader.consumed() == length, "nothing after the end marker", name);
                check(ftn::locateAppendPoint(file) == at, "append point at the end marker", name);
                break;
            }
            check(type == ftn::MESSAGE_TYPE, "message type word", name);
            ftn::readMessageFields(reader, message);
            ftn::readText(reader, text, TEXT_LIMIT);
            check(reader.consumed() <= length - 2, "whole message before the marker", name);
        }
        check(!reader.failed(), "packet read without error", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        platform::setClock([] { return CLOCK; });
        platform::setSleeper([](int) {});
        return true;
    }();
    (void)ready;
    fuzzdir::Inside inside;
    const std::uint8_t mode = size > MODE_OFFSET ? data[MODE_OFFSET] : 0;
    const bool testMode = mode & 1;
    const int badOrigin = (mode >> 1) & 7;

    ::mkdir("in", 0700);
    ::mkdir("out", 0700);
    fuzzdir::writeBytes(TOSSER_CONFIG_NAME, tosserConfig(badOrigin));
    fuzzdir::writeBytes(AREAFIX_CONFIG_NAME, AREAFIX_CONFIG);
    fuzzdir::writeBytes("in/00000001.PKT",
                        std::string_view(reinterpret_cast<const char*>(data), size));

    platform::CapturingConsole console;
    Tosser t(console);
    t.testMode = testMode;
    loadAreaTable(t);
    loadTosserConfig(t);
    check(t.exitStatus == EXIT_OK, "the fixed configuration loads");

    tossInbound(t);
    if (t.outbound.isOpen) closeOutboundPacket(t);
    flushOutbound(t);
    if (t.outbound.files.closeAll()) t.fail(EXIT_OUTPUT);

    // Nothing is lost: the inbound packet goes only after a clean run, and only outside test mode.
    bool kept = ::access("in/00000001.PKT", F_OK) == 0;
    bool bad = ::access("in/00000001.BAD", F_OK) == 0;
    if (t.exitStatus != EXIT_OK)
        check(!kept && bad, "a failed packet is kept as .BAD");
    else
        check(kept == testMode && !bad, "a tossed packet is deleted outside test mode");
    check(::access("AREAFIX.$$$", F_OK) != 0, "no temporary area file left");

    // TIDEWELL_FUZZ_SHOW=1 shows the run's console and outbound files (for a crashing input).
    static const bool show = std::getenv("TIDEWELL_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%s", console.out.c_str());
    for (const std::string& name : fuzzdir::filesIn("out")) {
        if (show) std::fprintf(stderr, "outbound file %s\n", name.c_str());
        if (isPacketName(name)) checkPacket("out/" + name);
    }

    fuzzdir::emptyDirectory(fuzzdir::root());
    return 0;
}

// Workload for the import benchmark.
//
//   tidewell-importbench make DIR MESSAGES PACKETS SUBS BODYBYTES
//       writes DIR/bbs.txt (a BBS for `tidewwiv create`), DIR/TWCONFIG.DAT and, in DIR/outbound,
//       the tosser-mode packets for 104/100 (00680064.HUT, .OUT, .CUT, ...) holding MESSAGES
//       echomail messages spread over SUBS echoes, as tidemesh writes them
//
// The import is measured against tidewell-replay, which makes the writes of a recorded import
// again (bench/run-import-bench).
#include "bench/bodytext.h"
#include "ftn/packet.h"
#include "platform/bytes.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr ftn::NodeAddress kSelf{104, 100};
const char* const kDate = "01 Dec 26  12:00:00";
const char kFlavours[] = "HOCDABEFGIJKLMNPQRSTUVWXYZ";

struct Workload {
    std::string dir;
    int messages = 0, packets = 0, subs = 0, bodyBytes = 0;
};

std::string tag(int sub) {
    return "ECHO" + std::to_string(sub);
}

// The text of message i as the tosser writes it for the BBS: AREA line, body, origin, SEEN-BY
// and PATH.
std::string messageText(int i, const Workload& w) {
    return "AREA:" + tag(i % w.subs) + "\r\n" +
           benchBody(static_cast<std::size_t>(w.bodyBytes), i) +
           "\r * Origin: Uplink (104/1)\r\nSEEN-BY: 104/1 100\r\n\x01PATH: 104/1 100\r\n";
}

std::string subject(int i) {
    return "Message " + std::to_string(i);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

int make(const Workload& w) {
    ::mkdir((w.dir + "/outbound").c_str(), 0755);
    std::string bbs = "status serial=1\nlevel 50 posts=65535\n";
    for (int s = 0; s < w.subs; ++s)
        bbs += "sub " + tag(s) + " readsl=10 postsl=20 maxmsgs=254 storage=2\n";
    bbs += "sub DEADLTR readsl=10 postsl=20 maxmsgs=254 storage=2\n"
           "user 1 name=SYSOP sl=255\nuser 2 name=FIDONET sl=50\n";
    writeFile(w.dir + "/bbs.txt", bbs);
    std::string config =
        "NODE 104/100\r\nUSER 2\r\nDEAD " + std::to_string(w.subs) + "\r\nINPATH outbound\\\r\n";
    for (int s = 0; s < w.subs; ++s)
        config += "AREA " + tag(s) + "\r\n";
    writeFile(w.dir + "/TWCONFIG.DAT", config);

    platform::TimeParts when{2026, 12, 1, 12, 0, 0};
    auto header = ftn::encodePacketHeader(ftn::makePacketHeader(kSelf, kSelf, when));
    int perPacket = (w.messages + w.packets - 1) / w.packets;
    for (int p = 0; p < w.packets; ++p) {
        std::string bytes(header.begin(), header.end());
        for (int i = p * perPacket; i < std::min(w.messages, (p + 1) * perPacket); ++i) {
            ftn::PackedMessageHeader h;
            h.origNet = h.destNet = 104;
            h.origNode = h.destNode = 100;
            ftn::appendMessageHeader(bytes, h);
            for (const std::string& f :
                 {std::string(kDate), std::string("All"), std::string("Ann Sender"), subject(i)})
                ftn::appendField(bytes, f);
            bytes += messageText(i, w);
            bytes.push_back('\0');
        }
        platform::append16(bytes, 0);
        char name[32];
        std::snprintf(name, sizeof name, "/outbound/00680064.%cUT", kFlavours[p]);
        writeFile(w.dir + name, bytes);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() != 6 || a[0] != "make") {
        std::fprintf(stderr,
                     "usage: tidewell-importbench make DIR MESSAGES PACKETS SUBS BODYBYTES\n");
        return 2;
    }
    Workload w{a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), std::atoi(a[4].c_str()),
               std::atoi(a[5].c_str())};
    if (w.messages <= 0 || w.packets <= 0 || w.packets > 26 || w.subs <= 0 || w.bodyBytes < 0) {
        std::fprintf(stderr, "tidewell-importbench: bad numbers\n");
        return 2;
    }
    return make(w);
}

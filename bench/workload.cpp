// Workload generator for the tossing benchmark. Writes a ready-to-run system directory:
// TIDEMESH.CFG, AREAFIX.CFG, a crashmail configuration for the same system, and inbound packets.
//
//   tidewell-workload echo DIR MESSAGES PACKETS RECEIVERS BODYBYTES [FIRST]
//   tidewell-workload netmail DIR MESSAGES PACKETS BODYBYTES
//   tidewell-workload write-like SRC DST   (writes files of the same sizes as SRC's; prints
//   seconds)
//
// The system is 104/100. Echomail arrives from the uplink 104/1, one of the echo's receivers, in
// the echo BENCH; netmail for net 200 arrives from 104/1 and is routed to 104/2. Message number i
// has the MSGID serial 10000000 + i (hexadecimal); echomail is numbered from FIRST (default 0), so
// that workloads with different FIRSTs share no message.
#include "bench/bodytext.h"
#include "ftn/packet.h"
#include "platform/bytes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using platform::append16;
using platform::get16;
using platform::put16;

namespace {

// The system under test: packets are addressed to it, and echomail messages too.
constexpr ftn::NodeAddress kSelf{104, 100};
constexpr ftn::NodeAddress kUplink{104, 1};

void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The packet goes from the uplink to dest. The fixed date keeps the bytes of a workload the same
// from run to run.
std::string packetHeader(ftn::NodeAddress dest) {
    platform::TimeParts when{2026, 12, 1, 12, 0, 0};
    ftn::PacketHeader h = ftn::makePacketHeader(kUplink, dest, when);
    auto bytes = ftn::encodePacketHeader(h);
    // Copied by pointer and length, since a header holds zero bytes that would end a C string
    // early.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Fields go in the order of the packed message format: date, addressee, sender, subject, text. A
// reader finds them by position, so the order must stay.
std::string message(ftn::NodeAddress from, ftn::NodeAddress to, const std::string& subject,
                    const std::string& text) {
    std::string out;
    ftn::PackedMessageHeader h;
    h.origNet = from.net;
    h.origNode = from.node;
    h.destNet = to.net;
    h.destNode = to.node;
    ftn::appendMessageHeader(out, h);
    ftn::appendField(out, "01 Dec 26  12:00:00");
    ftn::appendField(out, "All");
    ftn::appendField(out, "Bench Writer");
    ftn::appendField(out, subject);
    ftn::appendField(out, text);
    return out;
}

// i = 26 gives the serial 1000001a. The echo and netmail workloads both use this line, so their
// serials overlap for equal i.
std::string msgid(int i) {
    char line[64];
    std::snprintf(line, sizeof line, "\x01MSGID: 1:104/1 %08x\r",
                  0x10000000u + static_cast<unsigned>(i));
    return line;
}

// Calls makeMessage once for each number from 0 to messages - 1, in order, and spreads the results
// over the packets. packets is a divisor and must not be 0.
void writePackets(const std::string& dir, int messages, int packets,
                  const std::function<std::string(int)>& makeMessage) {
    ::mkdir((dir + "/in").c_str(), 0777);
    ::mkdir((dir + "/out").c_str(), 0777);
    // Rounded up so that no message is left over: 10 messages in 4 packets give 3 each, split 3,
    // 3, 3, 1. With 5 messages the split is 2, 2, 1, 0, and the last packet has a header and
    // terminator but no message.
    int perPacket = (messages + packets - 1) / packets;
    int written = 0;
    for (int p = 0; p < packets; ++p) {
        std::string packet = packetHeader(kSelf);
        for (int i = 0; i < perPacket && written < messages; ++i)
            packet += makeMessage(written++);
        // A zero word where the next message would start ends the packet.
        packet.append(2, '\0');
        char name[64];
        // Eight digits of fixed width make the order of the names the order of the message
        // numbers.
        std::snprintf(name, sizeof name, "/in/%08x.PKT", 0x00b00000 + p);
        writeText(dir + name, packet);
    }
}

// nodes, areas and routes go in verbatim, so each must be empty or consist of whole lines ending
// in a newline.
std::string crashmailConfig(const std::string& dir, const std::string& nodes,
                            const std::string& areas, const std::string& routes) {
    std::string c;
    // The keyword may bring arguments of its own; the quoted path under dir is put last on the
    // line.
    auto line = [&](const std::string& keyword, const std::string& path) {
        c += keyword;
        c += " \"";
        c += dir;
        c += path;
        c += "\"\n";
    };
    c += "SYSOP \"Bench\"\nLOGLEVEL 1\nDUPEMODE IGNORE\nLOOPMODE IGNORE\nMAXPKTSIZE 0\n";
    c += "DEFAULTZONE 1\nCHECKSEENBY\n";
    line("LOGFILE", "/crashmail.log");
    line("STATSFILE", "/crashmail.stats");
    // writePackets fills "in", not this directory: the packets have to be put here before
    // crashmail can toss them.
    line("INBOUND", "/cm-in");
    line("OUTBOUND", "/cm-out");
    line("TEMPDIR", "/cm-tmp");
    line("CREATEPKTDIR", "/cm-tmp");
    line("PACKETDIR", "/cm-pkt");
    c += "AKA 1:104/100\nDOMAIN \"FidoNet\"\n";
    c += nodes;
    c += routes;
    line("NETMAIL \"NETMAIL\" 1:104/100 MSG", "/cm-netmail");
    line("AREA \"BAD\" 1:104/100 MSG", "/cm-bad");
    c += areas;
    return c;
}

// One loop over the receivers builds both programs' configurations, so that they export to the
// same nodes.
int echoWorkload(const std::string& dir, int messages, int packets, int receivers, int bytes,
                 int first) {
    // Receivers over several lines of the same tag, which merge into one area.
    std::string areafix = "BENCH E 104/1";
    std::string cmNodes, cmExport;
    for (int r = 0; r < receivers; ++r) {
        // The uplink comes first, then 201, 202 and so on: r = 20 is node 220. None of them
        // collides with the system's own node 100.
        int node = r == 0 ? 1 : 200 + r;
        std::string number = std::to_string(node);
        // r = 0 is already in the opening string. Each new line repeats the net, and the numbers
        // after it stand alone: "BENCH E 104/220 221 222".
        if (r > 0 && r % 20 == 0)
            areafix.append("\r\nBENCH E 104/").append(number);
        else if (r > 0)
            areafix.append(" ").append(number);
        cmNodes.append("NODE 1:104/").append(number).append(" \"\" \"\"\n");
        // crashmail reads lines of limited length: 50 nodes to an EXPORT line.
        if (r % 50 == 0) cmExport.append(r == 0 ? "EXPORT" : "\nEXPORT");
        cmExport.append(" 1:104/").append(number);
    }
    writeText(dir + "/AREAFIX.CFG", areafix + "\r\n");
    writeText(dir + "/TIDEMESH.CFG",
              "MYNODE 104/100\r\nINPATH in/\r\nOUTPATH out/\r\nNORM 104/ALL\r\n");
    writeText(dir + "/crashmail.prefs",
              crashmailConfig(dir, cmNodes, "AREA \"BENCH\" 1:104/100\n" + cmExport + "\n", ""));
    // n counts within this run, i across runs: with FIRST 5000 the first message has i = 5000 and
    // serial 10001388. Subject, MSGID and body seed all follow i.
    writePackets(dir, messages, packets, [&](int n) {
        int i = first + n;
        // The body is cut at an exact size, perhaps inside a word, so the CR before the tear line
        // is what ends its last line.
        std::string text =
            "AREA:BENCH\r" + msgid(i) + benchBody(static_cast<std::size_t>(bytes), i) +
            "\r--- bench\r * Origin: Bench uplink (104/1)\rSEEN-BY: 104/1\r\x01PATH: 104/1\r";
        return message(kUplink, kSelf, "Benchmark message " + std::to_string(i), text);
    });
    return 0;
}

int netmailWorkload(const std::string& dir, int messages, int packets, int bytes) {
    writeText(dir + "/AREAFIX.CFG", "");
    writeText(
        dir + "/TIDEMESH.CFG",
        "MYNODE 104/100\r\nINPATH in/\r\nOUTPATH out/\r\nROUTE 104/2 200/ALL\r\nNORM 104/ALL\r\n");
    // The same routing as in TIDEMESH.CFG above; change both together, or the two programs do
    // different work.
    writeText(dir + "/crashmail.prefs",
              crashmailConfig(dir, "NODE 1:104/1 \"\" \"\"\nNODE 1:104/2 \"\" \"\"\n", "",
                              "ROUTE \"1:200/*.*\" \"1:104/2.0\" 1:104/100\n"));
    writePackets(dir, messages, packets, [&](int i) {
        // Destinations cycle through 200/1 to 200/50, and i = 50 is back at 200/1. INTL must name
        // the same node as the message header below. No AREA line comes first, which is what makes
        // this netmail.
        std::string text = "\x01INTL 1:200/" + std::to_string(1 + i % 50) + " 1:104/1\r" +
                           msgid(i) + benchBody(static_cast<std::size_t>(bytes), i);
        return message(kUplink, {200, static_cast<std::int16_t>(1 + i % 50)},
                       "Netmail " + std::to_string(i), text);
    });
    return 0;
}

// Times the bare creating, writing and closing of files. Nothing is synced, so the time need not
// include the data reaching the disk.
int writeLike(const std::string& src, const std::string& dst) {
    std::vector<long> sizes;
    DIR* d = ::opendir(src.c_str());
    if (!d) return 1;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        std::string path = src + "/" + e->d_name;
        // Sizes are gathered before the clock starts. The regular-file test also drops "." and
        // ".."; subdirectories are not entered.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes.push_back(st.st_size);
    }
    ::closedir(d);
    ::mkdir(dst.c_str(), 0777);
    std::string chunk(65536, 'x');
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::FILE* f = std::fopen((dst + "/f" + std::to_string(i)).c_str(), "wb");
        if (!f) return 1;
        // A file of 150,000 bytes takes writes of 65,536, 65,536 and 18,928; left then falls below
        // zero, which is why it is signed. An empty file is created without a write.
        for (long left = sizes[i]; left > 0; left -= static_cast<long>(chunk.size()))
            std::fwrite(chunk.data(), 1,
                        static_cast<std::size_t>(std::min<long>(left, chunk.size())), f);
        // Closing flushes what stdio still buffers, so it belongs inside the timed part.
        std::fclose(f);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    // The sizes count the mode word: 6 is echo without FIRST, 7 with it.
    if ((a.size() == 6 || a.size() == 7) && a[0] == "echo")
        return echoWorkload(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                            std::atoi(a[4].c_str()), std::atoi(a[5].c_str()),
                            a.size() == 7 ? std::atoi(a[6].c_str()) : 0);
    if (a.size() == 5 && a[0] == "netmail")
        return netmailWorkload(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                               std::atoi(a[4].c_str()));
    if (a.size() == 3 && a[0] == "write-like") return writeLike(a[1], a[2]);
    std::fprintf(stderr, "usage: tidewell-workload echo DIR MESSAGES PACKETS RECEIVERS BODYBYTES "
                         "[FIRST]\n"
                         "       tidewell-workload netmail DIR MESSAGES PACKETS BODYBYTES\n"
                         "       tidewell-workload write-like SRC DST\n");
    return 2;
}

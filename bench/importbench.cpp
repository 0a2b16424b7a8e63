// Workload and plain writer for the import benchmark.
//
//   tidewell-importbench make DIR MESSAGES PACKETS SUBS BODYBYTES
//       writes DIR/bbs.txt (a BBS for `tidewwiv create`), DIR/TWCONFIG.DAT and, in DIR/outbound,
//       the tosser-mode packets for 104/100 (00680064.HUT, .OUT, .CUT, ...) holding MESSAGES
//       echomail messages spread over SUBS echoes, as tidemesh writes them
//   tidewell-importbench plain DIR MESSAGES PACKETS SUBS BODYBYTES
//       writes into DIR the bytes the import of that workload writes, with the same writes
//       (INPUT.MSG, the text blocks by contiguous stretch, block tables, the .SUB header and
//       the records that changed, STATUS.DAT twice a post, USER.LST once a packet) and the same
//       syncs after each packet, each file opened once; prints the seconds of the write phase
//       (elapsed and processor time) and the number of writes
//
// The plain writer models the message base the way the import fills it: lowest free blocks,
// posts kept up to 254 a sub, the oldest removed to make room.
#include "bench/bodytext.h"
#include "ftn/packet.h"
#include "gateway/importtext.h"
#include "platform/bytes.h"
#include "platform/console.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr ftn::NodeAddress kSelf{104, 100};
constexpr int kMaxPosts = 254;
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

// INPUT.MSG's text of message i and the stored text, built by the import's own conversion.
void texts(int i, const Workload& w, std::string& input, std::string& stored) {
    std::string packet = messageText(i, w);
    packet = packet.substr(packet.find('\n') + 1) + std::string(1, '\0');
    char path[] = "/tmp/tidewell-importbench-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size()))
        std::exit(1);
    ::close(fd);
    int error = 0;
    platform::File file = platform::File::openRead(path, error);
    ftn::PacketReader reader(file);
    gateway::BodySource source(reader);
    source.setPreceding('\r');
    gateway::ImportTextRules rules;
    rules.recipient = "All";
    platform::CapturingConsole quiet;
    gateway::convertImportText(source, rules, quiet, input);
    ::unlink(path);
    std::size_t position = 0;
    stored.clear();
    gateway::appendTextLine(stored, "Ann Sender", position);
    gateway::appendTextLine(stored, kDate, position);
    stored += input;
}

// One sub's message base as the import leaves it.
struct SubModel {
    std::array<bool, 2048> used{};
    std::deque<std::vector<int>> posts; // blocks of each post, oldest first
    int datFd = -1, subFd = -1;
};

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Writer {
    long writes = 0;
    void at(int fd, const char* data, std::size_t size, off_t offset) {
        if (::pwrite(fd, data, size, offset) != static_cast<ssize_t>(size)) std::exit(1);
        ++writes;
    }
};

int plain(const Workload& w) {
    // Everything the writes need is prepared before the clock starts.
    std::vector<std::string> inputs(static_cast<std::size_t>(w.messages));
    std::vector<std::string> stored(inputs.size());
    for (int i = 0; i < w.messages; ++i)
        texts(i, w, inputs[static_cast<std::size_t>(i)], stored[static_cast<std::size_t>(i)]);
    const std::string table(4096, '\x11');
    const std::string records(255 * 100, '\x22');
    const std::string status(151, '\x33');
    const std::string user(700, '\x44');

    auto open = [&](const std::string& name) {
        int fd = ::open((w.dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) std::exit(1);
        return fd;
    };
    std::vector<SubModel> subs(static_cast<std::size_t>(w.subs));
    for (int s = 0; s < w.subs; ++s) {
        subs[static_cast<std::size_t>(s)].datFd = open(tag(s) + ".DAT");
        subs[static_cast<std::size_t>(s)].subFd = open(tag(s) + ".SUB");
    }
    int inputFd = open("INPUT.MSG"), statusFd = open("STATUS.DAT"), userFd = open("USER.LST");

    Writer out;
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds();
    int perPacket = (w.messages + w.packets - 1) / w.packets;
    for (int i = 0; i < w.messages; ++i) {
        SubModel& sub = subs[static_cast<std::size_t>(i % w.subs)];
        const std::string& text = stored[static_cast<std::size_t>(i)];
        out.at(inputFd, inputs[static_cast<std::size_t>(i)].data(),
               inputs[static_cast<std::size_t>(i)].size(), 0);
        if (static_cast<int>(sub.posts.size()) >= kMaxPosts) {
            // Making room: the .SUB records moved down, then the oldest post's blocks freed.
            for (int b : sub.posts.front())
                sub.used[static_cast<std::size_t>(b)] = false;
            sub.posts.pop_front();
            out.at(sub.subFd, records.data(), (sub.posts.size() + 1) * 100, 0);
            out.at(sub.datFd, table.data(), table.size(), 0);
        }
        std::size_t needed = (text.size() + 511) / 512;
        std::vector<int> blocks;
        for (int b = 1; b < 2048 && blocks.size() < needed; ++b)
            if (!sub.used[static_cast<std::size_t>(b)]) blocks.push_back(b);
        std::string padded = text;
        padded.resize(needed * 512, '\0');
        for (std::size_t k = 0; k < blocks.size();) {
            std::size_t run = 1;
            while (k + run < blocks.size() && blocks[k + run] == blocks[k] + static_cast<int>(run))
                ++run;
            out.at(sub.datFd, padded.data() + k * 512, run * 512, 4096 + 512L * blocks[k]);
            k += run;
        }
        for (int b : blocks)
            sub.used[static_cast<std::size_t>(b)] = true;
        out.at(sub.datFd, table.data(), table.size(), 0);
        sub.posts.push_back(blocks);
        out.at(statusFd, status.data(), status.size(), 0); // the serial taken
        // The .SUB flush of an append: the header and the new record (one write for a first post).
        if (sub.posts.size() == 1) {
            out.at(sub.subFd, records.data(), 200, 0);
        } else {
            out.at(sub.subFd, records.data(), 100, 0);
            out.at(sub.subFd, records.data(), 100, static_cast<off_t>(sub.posts.size() * 100));
        }
        out.at(statusFd, status.data(), status.size(), 0); // the local post counted
        if ((i + 1) % perPacket == 0 || i + 1 == w.messages) {
            out.at(userFd, user.data(), user.size(), 2 * 700);
            for (auto& s : subs) {
                ::fsync(s.datFd);
                ::fsync(s.subFd);
            }
            ::fsync(statusFd);
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.3f %ld\n", seconds, cpuSeconds() - cpuStart, out.writes);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() != 6 || (a[0] != "make" && a[0] != "plain")) {
        std::fprintf(
            stderr, "usage: tidewell-importbench make|plain DIR MESSAGES PACKETS SUBS BODYBYTES\n");
        return 2;
    }
    Workload w{a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), std::atoi(a[4].c_str()),
               std::atoi(a[5].c_str())};
    if (w.messages <= 0 || w.packets <= 0 || w.packets > 26 || w.subs <= 0 || w.bodyBytes < 0) {
        std::fprintf(stderr, "tidewell-importbench: bad numbers\n");
        return 2;
    }
    return a[0] == "make" ? make(w) : plain(w);
}

// Peer check with Debian's binkd: tidemesh tosses inbound echomail, netmail and a file attach
// for three downlinks (crash, normal and hold) and an ARCmail node; the outbound it leaves
// (packets, an attach flow-file line, a bundle announced by a "^" line) is picked up by one
// binkd and sent over 127.0.0.1 to another that presents the downlinks' addresses.
#include "platform/process.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

extern char** environ;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

constexpr int SESSION_SECONDS = 60;

std::string findBinkd() {
    std::vector<std::string> dirs{"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"};
    std::string path = platform::environmentValue("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t colon = path.find(':', start);
        if (colon == std::string::npos) colon = path.size();
        if (colon > start) dirs.push_back(path.substr(start, colon - start));
        start = colon + 1;
    }
    for (const std::string& d : dirs) {
        std::string candidate = d + "/binkd";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A port on 127.0.0.1 that nothing listens on: bind to port 0 and take what the kernel gave.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t size = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A program started in the background with its output in a file, stopped by its PID.
class Process {
  public:
    Process(const std::vector<std::string>& args, const std::string& outputFile) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { stop(); }
    bool started() const { return pid_ > 0; }

    // Waits up to `seconds` for the program to end; its exit status, or -1 when it did not.
    int wait(int seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid_ > 0) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (wait(10) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait(10);
        }
    }

  private:
    pid_t pid_ = -1;
};

// Waits up to `seconds` for a condition on the file system.
bool eventually(const std::function<bool()>& condition, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string binkdConfig(const std::string& root, const std::string& addresses, int port,
                        const std::string& nodeLines) {
    return "log " + root +
           "/binkd.log\n"
           "loglevel 4\n"
           "conlog 4\n"
           "domain fidonet " +
           root +
           "/out 2\n"
           "address " +
           addresses +
           "\n"
           "sysname \"Tidewell test\"\n"
           "location \"here\"\n"
           "sysop \"Sysop\"\n"
           "nodeinfo 115200,TCP,BINKP\n"
           "iport " +
           std::to_string(port) +
           "\n"
           "oport " +
           std::to_string(port) +
           "\n"
           "listen 127.0.0.1\n"
           "inbound " +
           root +
           "/in\n"
           "inbound-nonsecure " +
           root + "/in\n" + nodeLines;
}

std::vector<std::string> contentsOf(const std::string& dir) {
    std::vector<std::string> contents;
    for (const std::string& name : testsupport::listDir(dir))
        contents.push_back(readFile(dir + "/" + name));
    std::sort(contents.begin(), contents.end());
    return contents;
}

const std::string TIDEPKT = std::string(TOOLS_BIN_DIR) + "/tidepkt";

// Posts one message with `text` into the packet `file` (in `dir`) with tidepkt.
void post(const std::string& dir, const std::string& file, const std::string& text,
          std::vector<std::string> options) {
    writeFile(dir + "/message.txt", text);
    std::vector<std::string> args{"post",        file,     "--text-file",
                                  "message.txt", "--date", "05 Mar 24  09:07:03"};
    args.insert(args.end(), options.begin(), options.end());
    auto r = testsupport::run(TIDEPKT, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// One binkp session on loopback: the sender in `a` (binkd.cfg there) waits for calls, the receiver
// in `b` calls it once and quits. The sender is stopped once `drained` holds (or after 10 s,
// since its side may still be tidying up its outbound). `log` gets both consoles.
struct SessionResult {
    bool listened = false;
    bool receiverStarted = false;
    int receiverStatus = -1;
    bool drained = false;
    std::string log;
};

SessionResult runSession(const std::string& binkd, const std::string& a, const std::string& b,
                         const std::function<bool()>& drained) {
    SessionResult result;
    Process sender({binkd, "-s", a + "/binkd.cfg"}, a + "/console.txt");
    if (!sender.started()) return result;
    result.listened = eventually(
        [&] { return readFile(a + "/console.txt").find("listen on") != std::string::npos; }, 10);
    if (result.listened) {
        Process receiver({binkd, "-p", "-P", "2:104/1", b + "/binkd.cfg"}, b + "/console.txt");
        result.receiverStarted = receiver.started();
        if (result.receiverStarted) {
            result.receiverStatus = receiver.wait(SESSION_SECONDS);
            if (result.receiverStatus == 0) result.drained = eventually(drained, 10);
        }
    }
    sender.stop();
    result.log = readFile(a + "/console.txt") + readFile(b + "/console.txt");
    return result;
}

// The system: 104/1 with the uplink 104/10 and the downlinks 104/2 (crash), 104/3 (normal),
// 104/4 (hold) and the ARCmail node 104/5 (hold by default), all in the echo ECHO.
void writeTosserConfig(const std::string& dir) {
    std::string archiver = "zip -j -q -m %1 %2";
    if (!testsupport::exists("/usr/bin/zip")) {
        writeFile(dir + "/arc.sh", "#!/bin/sh\ncat \"$2\" >> \"$1\" && rm \"$2\"\n");
        archiver = "sh ./arc.sh %1 %2";
    }
    writeFile(dir + "/TIDEMESH.CFG", "MYNODE 104/1\r\n"
                                     "INPATH in/\r\n"
                                     "OUTPATH out/\r\n"
                                     "ARCPATH arc/\r\n"
                                     "CRASH 104/2\r\n"
                                     "NORM 104/3\r\n"
                                     "HOLD 104/4\r\n"
                                     "ARCTEXT " +
                                         archiver +
                                         "\r\n"
                                         "ARCMAIL 104/5\r\n");
    writeFile(dir + "/AREAFIX.CFG", "ECHO E 104/2 3 4 5 10\r\n");
}

// Inbound from the uplink: one packet of echomail, one of netmail with a file attach for 104/2.
void writeInbound(const std::string& dir) {
    post(dir, "in/00000001.PKT", "Hello all\n",
         {"--packet-from", "104/10",     "--packet-to", "104/1", "--from-node", "104/10",
          "--to-node",     "104/1",      "--from",      "Ann",   "--to",        "All",
          "--subject",     "Echo hello", "--area",      "ECHO",  "--origin",    "Uplink (104/10)",
          "--seen-by",     "104/10",     "--path",      "104/10"});
    const std::vector<std::string> netmail{"--packet-from", "104/10", "--packet-to", "104/1",
                                           "--from-node",   "104/10", "--from",      "Ann"};
    auto to = [&](const char* node, std::vector<std::string> more) {
        std::vector<std::string> options = netmail;
        options.insert(options.end(), {"--to-node", node, "--to", "Sysop"});
        options.insert(options.end(), more.begin(), more.end());
        return options;
    };
    post(dir, "in/00000002.PKT", "For the normal downlink\n", to("104/3", {"--subject", "Normal"}));
    post(dir, "in/00000002.PKT", "For the held downlink\n", to("104/4", {"--subject", "Held"}));
    post(dir, "in/00000002.PKT", "The report\n",
         to("104/2", {"--subject", "report.txt", "--attr", "0x0010"}));
    writeFile(dir + "/in/report.txt", "an attached file\r\n");
}

TEST(BinkdE2e, TossedOutboundWithAttachAndArcmailReachesThePeer) {
    std::string binkd = findBinkd();
    REQUIRE_PEER(!binkd.empty(), "binkd");
    testsupport::TempDir dir;
    for (const char* d : {"a", "a/out", "a/in", "a/arc", "b", "b/out", "b/in"})
        testsupport::makeDir(dir.file(d));
    const std::string a = dir.file("a");
    writeTosserConfig(a);
    writeInbound(a);
    if (HasFatalFailure()) return;

    auto toss = testsupport::run(TIDEMESH_BIN, {}, a, {{"COMSPEC", ""}});
    ASSERT_EQ(toss.status, 0) << toss.out << toss.err;
    EXPECT_NE(toss.out.find("Forwarded file 'report.txt' to 104/2"), std::string::npos) << toss.out;

    // Crash, normal and hold packets; the attach line in the crash flow file; the ARCmail
    // node's packet in its bundle, announced in its hold flow file.
    EXPECT_EQ(testsupport::listDir(a + "/in"), std::vector<std::string>{"report.txt"});
    std::vector<std::string> outbound{"00680002.CLO", "00680002.CUT", "00680003.OUT",
                                      "00680004.HUT", "00680005.HLO"};
    ASSERT_EQ(testsupport::listDir(a + "/out"), outbound) << toss.out;
    std::string crash = readFile(a + "/out/00680002.CUT");
    std::string normal = readFile(a + "/out/00680003.OUT");
    std::string hold = readFile(a + "/out/00680004.HUT");
    for (const std::string* packet : {&crash, &normal, &hold})
        EXPECT_NE(packet->find("AREA:ECHO\r"), std::string::npos);
    EXPECT_NE(crash.find(std::string("report.txt") + '\0' + "The report\r"), std::string::npos);
    EXPECT_NE(normal.find("For the normal downlink\r"), std::string::npos);
    EXPECT_NE(hold.find("For the held downlink\r"), std::string::npos);
    std::string attached = a + "/in/report.txt";
    EXPECT_EQ(readFile(a + "/out/00680002.CLO"), attached + "\r\n");

    std::vector<std::string> bundles = testsupport::listDir(a + "/arc");
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].substr(0, 9), "0000fffc.");
    std::string bundle = a + "/arc/" + bundles[0];
    EXPECT_EQ(readFile(a + "/out/00680005.HLO"), "^" + bundle + "\r\n");
    std::string bundled = readFile(bundle);
    if (testsupport::exists("/usr/bin/zip"))
        EXPECT_EQ(bundled.substr(0, 4), "PK\x03\x04");
    else
        EXPECT_NE(bundled.find("AREA:ECHO\r"), std::string::npos);

    int senderPort = freePort(), receiverPort = freePort();
    ASSERT_GT(senderPort, 0);
    ASSERT_GT(receiverPort, 0);
    std::string senderNodes, receiverAddresses;
    for (const char* node : {"2:104/2", "2:104/3", "2:104/4", "2:104/5"}) {
        senderNodes += std::string("node ") + node + "@fidonet - secret\n";
        receiverAddresses += std::string(" ") + node + "@fidonet";
    }
    writeFile(a + "/binkd.cfg", binkdConfig(a, "2:104/1@fidonet", senderPort, senderNodes));
    writeFile(
        dir.file("b/binkd.cfg"),
        binkdConfig(dir.file("b"), receiverAddresses.substr(1), receiverPort,
                    "node 2:104/1@fidonet 127.0.0.1:" + std::to_string(senderPort) + " secret\n"));

    // The sender waits for calls; the receiver calls it once and quits. The sender's side of the
    // session may still be tidying up its outbound afterwards.
    SessionResult session = runSession(binkd, a, dir.file("b"), [&] {
        return testsupport::listDir(a + "/out").empty() && !testsupport::exists(bundle);
    });
    const std::string& log = session.log;
    ASSERT_TRUE(session.listened) << log;
    ASSERT_TRUE(session.receiverStarted) << log;
    ASSERT_EQ(session.receiverStatus, 0) << log;

    EXPECT_TRUE(session.drained) << log;
    std::vector<std::string> expected{crash, normal, hold, bundled, "an attached file\r\n"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentsOf(dir.file("b/in")), expected) << log;
    EXPECT_TRUE(testsupport::exists(dir.file("b/in/report.txt"))) << log;
    EXPECT_TRUE(testsupport::exists(dir.file("b/in/" + bundles[0]))) << log;
    // A "^" file is deleted once sent; a plain attach line leaves the file.
    EXPECT_FALSE(testsupport::exists(bundle));
    EXPECT_EQ(readFile(attached), "an attached file\r\n");
}

// A binkp peer that answers a call with its system name and address and then says nothing
// more, so that the calling binkd holds the node's busy flag until the peer hangs up.
class SilentPeer {
  public:
    explicit SilentPeer(int port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::listen(listener_, 1) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~SilentPeer() { hangUp(); }
    bool listening() const { return listening_; }
    void hangUp() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        listener_ = -1;
    }

  private:
    static void sendCommand(int fd, char command, const std::string& text) {
        std::size_t size = text.size() + 1;
        std::string frame{static_cast<char>(0x80 | (size >> 8)), static_cast<char>(size & 0xFF),
                          command};
        frame += text;
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    void serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        sendCommand(fd, 0, "SYS silent peer"); // M_NUL
        sendCommand(fd, 1, "2:104/9@fidonet"); // M_ADR
        timeval tick{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        char buffer[512];
        while (!stop_) {
            if (::recv(fd, buffer, sizeof buffer, 0) == 0) break;
        }
        ::close(fd);
    }
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// While binkd is in session with 104/9 (its 00680009.bsy flag), tidemesh leaves that node's
// files alone: after BUSYWAIT its mail waits in parked files, and the next run, with the
// session over, moves it into the node's packet and flow file, each message once.
TEST(BinkdE2e, ANodeInSessionKeepsItsFilesAndItsMailWaitsForTheNextRun) {
    std::string binkd = findBinkd();
    REQUIRE_PEER(!binkd.empty(), "binkd");
    testsupport::TempDir dir;
    for (const char* d : {"a", "a/out", "a/in"})
        testsupport::makeDir(dir.file(d));
    const std::string a = dir.file("a");
    writeFile(a + "/TIDEMESH.CFG", "MYNODE 104/1\r\nINPATH in/\r\nOUTPATH out/\r\nBUSYWAIT 1\r\n");
    writeFile(a + "/AREAFIX.CFG", "ECHO E 104/9 10 11\r\n");
    post(a, "in/00000001.PKT", "Hello all\n",
         {"--packet-from", "104/10", "--packet-to", "104/1", "--from-node", "104/10", "--to-node",
          "104/1", "--from", "Ann", "--subject", "Echo hello", "--area", "ECHO", "--origin",
          "Uplink (104/10)", "--seen-by", "104/10"});
    post(a, "in/00000001.PKT", "The report\n",
         {"--from-node", "104/10", "--to-node", "104/9", "--from", "Ann", "--to", "Sysop",
          "--subject", "report.txt", "--attr", "0x0010"});
    writeFile(a + "/in/report.txt", "an attached file\r\n");
    if (testing::Test::HasFatalFailure()) return;

    int peerPort = freePort();
    ASSERT_GT(peerPort, 0);
    SilentPeer peer(peerPort);
    ASSERT_TRUE(peer.listening());
    writeFile(a + "/binkd.cfg", binkdConfig(a, "2:104/1@fidonet", freePort(),
                                            "timeout 60\nnode 2:104/9@fidonet 127.0.0.1:" +
                                                std::to_string(peerPort) + " secret\n"));
    Process caller({binkd, "-p", "-P", "2:104/9", a + "/binkd.cfg"}, a + "/console.txt");
    ASSERT_TRUE(caller.started());
    ASSERT_TRUE(eventually([&] { return testsupport::exists(a + "/out/00680009.bsy"); }, 20))
        << readFile(a + "/console.txt");
    std::vector<std::string> before = testsupport::listDir(a + "/out");

    auto toss = testsupport::run(TIDEMESH_BIN, {}, a);
    EXPECT_EQ(toss.status, 0) << toss.out << toss.err;
    EXPECT_NE(toss.err.find("104/9 is busy (the mailer holds its flag out/00680009.bsy)"),
              std::string::npos)
        << toss.err;
    EXPECT_NE(toss.err.find("104/9 is still busy"), std::string::npos) << toss.err;
    // Nothing of 104/9 changed; its mail waits under names no mailer sends.
    std::vector<std::string> after = testsupport::listDir(a + "/out");
    std::vector<std::string> expected = before;
    for (const char* parked : {"00680009.H$O", "00680009.H$T", "0068000b.HUT"})
        expected.push_back(parked);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << readFile(a + "/console.txt");
    EXPECT_EQ(testsupport::listDir(a + "/in"), std::vector<std::string>{"report.txt"});

    peer.hangUp();
    EXPECT_NE(caller.wait(SESSION_SECONDS), -1) << readFile(a + "/console.txt");
    EXPECT_FALSE(testsupport::exists(a + "/out/00680009.bsy"));

    auto next = testsupport::run(TIDEMESH_BIN, {}, a);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.err.find("parked mail out/00680009.H$T moved into out/00680009.HUT"),
              std::string::npos)
        << next.err;
    std::vector<std::string> outbound = testsupport::listDir(a + "/out");
    EXPECT_EQ(std::count_if(outbound.begin(), outbound.end(),
                            [](const std::string& n) { return n.find('$') != std::string::npos; }),
              0);
    EXPECT_EQ(readFile(a + "/out/00680009.HLO"), a + "/in/report.txt\r\n");
    auto listed = testsupport::run(TIDEPKT, {"list", "out/00680009.HUT"}, a);
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("End of packet at offset"), std::string::npos);
    EXPECT_NE(listed.out.find(": 2 messages"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("subject   \"Echo hello\""), std::string::npos);
    EXPECT_NE(listed.out.find("subject   \"report.txt\""), std::string::npos);
}

// The gateway's outbound as a mailer sees it: quaymark -P (not in tosser mode) leaves a normal
// packet for its served node and a crash packet for a netmail marked *CUT to another node; one
// binkd sends both to a peer presenting the two addresses, like the tosser's packets.
TEST(BinkdE2e, GatewayPacketsReachThePeer) {
    std::string binkd = findBinkd();
    REQUIRE_PEER(!binkd.empty(), "binkd");
    testsupport::TempDir dir;
    for (const char* d : {"a", "a/out", "a/in", "b", "b/out", "b/in"})
        testsupport::makeDir(dir.file(d));
    const std::string a = dir.file("a");
    writeFile(a + "/bbs.txt",
              "status serial=1\nsub FIDO readsl=10 storage=2\nsub NETMAIL readsl=10 storage=2\n"
              "user 1 name=SYSOP sl=255\nuser 2 name=NODE2 sl=50 scan=0x3\n");
    ASSERT_EQ(testsupport::run(TIDEWWIV_BIN, {"create", ".", "bbs.txt"}, a).status, 0);
    writeFile(a + "/Q7CONFIG.DAT", "NODE 104/1\r\nUSER 2,104/2 .OUT\r\nAREA FIDO :ECHO\r\n"
                                   "ORIGIN: Gateway (104/1)\r\nOUTPATH out/\r\n");
    writeFile(a + "/text.txt", "From the BBS\n");
    for (const std::vector<std::string>& p :
         {std::vector<std::string>{"FIDO", "1", "Echo hello", "text.txt"},
          std::vector<std::string>{"NETMAIL", "1", "Crash mail", "text.txt",
                                   "Sysop @104/3 *CUT"}}) {
        std::vector<std::string> args{"post", "."};
        args.insert(args.end(), p.begin(), p.end());
        auto posted = testsupport::run(TIDEWWIV_BIN, args, a);
        ASSERT_EQ(posted.status, 0) << posted.err;
    }
    auto exported = testsupport::run(QUAYMARK_BIN, {"-P"}, a);
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    ASSERT_EQ(testsupport::listDir(a + "/out"),
              (std::vector<std::string>{"00680002.OUT", "00680003.CUT"}));
    std::string normal = readFile(a + "/out/00680002.OUT");
    std::string crash = readFile(a + "/out/00680003.CUT");
    EXPECT_NE(normal.find("AREA:ECHO\r\nFrom the BBS\r\n"), std::string::npos);
    EXPECT_NE(crash.find(std::string("Crash mail") + '\0'), std::string::npos);

    int senderPort = freePort(), receiverPort = freePort();
    ASSERT_GT(senderPort, 0);
    ASSERT_GT(receiverPort, 0);
    writeFile(a + "/binkd.cfg",
              binkdConfig(a, "2:104/1@fidonet", senderPort,
                          "node 2:104/2@fidonet - secret\nnode 2:104/3@fidonet - secret\n"));
    writeFile(
        dir.file("b/binkd.cfg"),
        binkdConfig(dir.file("b"), "2:104/2@fidonet 2:104/3@fidonet", receiverPort,
                    "node 2:104/1@fidonet 127.0.0.1:" + std::to_string(senderPort) + " secret\n"));
    SessionResult session = runSession(binkd, a, dir.file("b"),
                                       [&] { return testsupport::listDir(a + "/out").empty(); });
    const std::string& log = session.log;
    ASSERT_TRUE(session.listened) << log;
    ASSERT_TRUE(session.receiverStarted) << log;
    ASSERT_EQ(session.receiverStatus, 0) << log;
    EXPECT_TRUE(session.drained) << log;
    std::vector<std::string> expected{normal, crash};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentsOf(dir.file("b/in")), expected) << log;
}

} // namespace

namespace {

// The sample's binkd.cfg is one binkd reads: its outbound and protected inbound are the sample
// tosser's OUTPATH and INPATH, with the unprotected inbound apart.
TEST(BinkdE2e, TheSampleConfigurationIsReadByBinkd) {
    std::string binkd = findBinkd();
    REQUIRE_PEER(!binkd.empty(), "binkd");
    testsupport::TempDir dir;
    for (const char* d : {"inbound", "outbound", "inbound.unsecure", "inbound.tmp"})
        testsupport::makeDir(dir.file(d));
    writeFile(dir.file("binkd.cfg"),
              readFile(std::string(SOURCE_DIR) + "/examples/sample/binkd.cfg"));
    auto dumped = testsupport::run(binkd, {"-d", "binkd.cfg"}, dir.path());
    ASSERT_EQ(dumped.status, 0) << dumped.out << dumped.err;
    const std::string config = readFile(std::string(SOURCE_DIR) + "/examples/sample/TIDEMESH.CFG");
    EXPECT_NE(config.find("INPATH inbound\\"), std::string::npos);
    EXPECT_NE(config.find("OUTPATH outbound\\"), std::string::npos);
    EXPECT_NE(dumped.out.find("fidonet ./outbound 1"), std::string::npos) << dumped.out;
    EXPECT_NE(dumped.out.find("\"./inbound\""), std::string::npos) << dumped.out;
    EXPECT_NE(dumped.out.find("\"./inbound.unsecure\""), std::string::npos) << dumped.out;
}

} // namespace

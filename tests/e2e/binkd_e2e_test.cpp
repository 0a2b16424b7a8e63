// Peer check with Debian's binkd: an outbound in the form the tosser leaves it (crash, normal
// and hold packets, an attach flow file, and an ARCmail bundle announced by outbound finishing
// with a "^" line) is picked up by one binkd and sent to another over 127.0.0.1.
#include "ftn/packet.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/support/testsupport.h"
#include "tosser/finish.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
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
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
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

// A packet from 104/1 to 104/9 with one netmail whose text names it.
std::string packet(const std::string& text) {
    ftn::PacketHeader header =
        ftn::makePacketHeader({104, 1}, {104, 9}, platform::localTime(platform::now()));
    auto bytes = ftn::encodePacketHeader(header);
    std::string p(bytes.begin(), bytes.end());
    ftn::PackedMessageHeader message;
    message.origNet = 104;
    message.origNode = 1;
    message.destNet = 104;
    message.destNode = 9;
    ftn::appendMessageHeader(p, message);
    ftn::appendField(p, "05 Mar 24  09:07:03");
    ftn::appendField(p, "Sysop");
    ftn::appendField(p, "Tidemesh");
    ftn::appendField(p, "binkd check");
    ftn::appendField(p, text + "\r");
    p.push_back('\0');
    p.push_back('\0');
    return p;
}

std::string binkdConfig(const std::string& root, const std::string& address, int port,
                        const std::string& nodeLine) {
    return "log " + root + "/binkd.log\n"
           "loglevel 4\n"
           "conlog 4\n"
           "domain fidonet " + root + "/out 2\n"
           "address " + address + "@fidonet\n"
           "sysname \"Tidewell test\"\n"
           "location \"here\"\n"
           "sysop \"Sysop\"\n"
           "nodeinfo 115200,TCP,BINKP\n"
           "iport " + std::to_string(port) + "\n"
           "oport " + std::to_string(port) + "\n"
           "listen 127.0.0.1\n"
           "inbound " + root + "/in\n"
           "inbound-nonsecure " + root + "/in\n" +
           nodeLine + "\n";
}

std::vector<std::string> contentsOf(const std::string& dir) {
    std::vector<std::string> contents;
    for (const std::string& name : testsupport::listDir(dir))
        contents.push_back(readFile(dir + "/" + name));
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(BinkdE2e, SendsPacketsAttachesAndArcmailBundleAndDeletesTheBundle) {
    std::string binkd = findBinkd();
    if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
    testsupport::TempDir dir;
    for (const char* d : {"a", "a/out", "a/in", "a/arc", "a/files", "b", "b/out", "b/in"})
        testsupport::makeDir(dir.file(d));

    // The sender's outbound: what tossing leaves for 104/9.
    std::string crash = packet("crash"), normal = packet("normal"), hold = packet("hold");
    std::string limited = packet("limited, for the bundle");
    writeFile(dir.file("a/out/00680009.CUT"), crash);
    writeFile(dir.file("a/out/00680009.OUT"), normal);
    writeFile(dir.file("a/out/00680009.HUT"), hold);
    writeFile(dir.file("a/out/00680009.LM0"), limited);
    writeFile(dir.file("a/files/report.txt"), "an attached file\r\n");
    writeFile(dir.file("a/out/00680009.FLO"), dir.file("a/files/report.txt") + "\r\n");

    // Outbound finishing bundles the LIMIT packet and adds its "^" line to the normal flow file.
    writeFile(dir.file("arc.sh"), "#!/bin/sh\ncat \"$2\" >> \"$1\" && rm \"$2\"\n");
    ::unsetenv("COMSPEC");
    platform::CapturingConsole console;
    tosser::Tosser t(console);
    t.config.myAddress = {104, 1};
    t.config.outboundPath = "A\\OUT\\";
    t.config.arcmailPath = "A\\ARC\\";
    t.config.arcTextTable = {"sh ./arc.sh %1 %2"};
    t.config.arcmailTable = {{104, 9, 0, 1}};
    t.config.limitTable = {{104, 9, 0, 50, '0'}};
    t.config.dispositionTable = {{104, 9, 'O'}};
    tosser::finishOutbound(t);
    ASSERT_EQ(t.exitStatus, 0) << console.out;
    std::string bundle = dir.file("a/arc/0000fff8.MO0");
    ASSERT_EQ(readFile(bundle), limited);
    ASSERT_EQ(readFile(dir.file("a/out/00680009.FLO")),
              dir.file("a/files/report.txt") + "\r\n^" + bundle + "\r\n");

    int senderPort = freePort(), receiverPort = freePort();
    ASSERT_GT(senderPort, 0);
    ASSERT_GT(receiverPort, 0);
    writeFile(dir.file("a/binkd.cfg"),
              binkdConfig(dir.file("a"), "2:104/1", senderPort, "node 2:104/9@fidonet - secret"));
    writeFile(dir.file("b/binkd.cfg"),
              binkdConfig(dir.file("b"), "2:104/9", receiverPort,
                          "node 2:104/1@fidonet 127.0.0.1:" + std::to_string(senderPort) +
                              " secret"));

    // The sender waits for calls; the receiver calls it once and quits.
    Process sender({binkd, "-s", dir.file("a/binkd.cfg")}, dir.file("a/console.txt"));
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(eventually(
        [&] { return readFile(dir.file("a/console.txt")).find("listen on") != std::string::npos; },
        10))
        << readFile(dir.file("a/console.txt"));
    Process receiver({binkd, "-p", "-P", "2:104/1", dir.file("b/binkd.cfg")},
                     dir.file("b/console.txt"));
    ASSERT_TRUE(receiver.started());
    int status = receiver.wait(SESSION_SECONDS);
    std::string log = readFile(dir.file("a/console.txt")) + readFile(dir.file("b/console.txt"));
    ASSERT_EQ(status, 0) << log;
    // The sender's side of the session may still be tidying up its outbound.
    bool drained = eventually(
        [&] { return testsupport::listDir(dir.file("a/out")).empty() && !testsupport::exists(bundle); },
        10);
    sender.stop();
    log = readFile(dir.file("a/console.txt")) + readFile(dir.file("b/console.txt"));

    EXPECT_TRUE(drained) << log;
    std::vector<std::string> expected{crash, normal, hold, limited, "an attached file\r\n"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentsOf(dir.file("b/in")), expected) << log;
    EXPECT_TRUE(testsupport::exists(dir.file("b/in/report.txt"))) << log;
    EXPECT_TRUE(testsupport::exists(dir.file("b/in/0000fff8.MO0"))) << log;
    // A "^" file is deleted once sent; a plain attach line leaves the file.
    EXPECT_FALSE(testsupport::exists(bundle));
    EXPECT_EQ(readFile(dir.file("a/files/report.txt")), "an attached file\r\n");
}

} // namespace

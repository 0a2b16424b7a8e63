// A tosser run state for the message tests: TIDEMESH.CFG and AREAFIX.CFG read from a fresh
// current directory, a fixed clock, inbound packets built byte by byte and tossed message by
// message, and the outbound packets read back. Header only: the test directories compile just
// their *_test.cpp files.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"
#include "tosser/areas.h"
#include "tosser/config.h"
#include "tosser/outbound.h"
#include "tosser/process.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tossfixture {

// 2026-12-01 12:00:00 UTC.
constexpr std::int64_t CLOCK = 1796126400;
const std::string END(2, '\0');
const std::string DATE = "01 Dec 26  10:00:00";

using testsupport::le16;

// A packet header from orig to dest as this system writes it at CLOCK (month stored as 11).
inline std::string packetHeader(ftn::NodeAddress orig, ftn::NodeAddress dest) {
    return testsupport::buildPacketHeader(
        testsupport::header({orig.net, orig.node}, {dest.net, dest.node}, 2026, 11, 1, 12));
}

// One packed message: type word, header, the four fields, the text and its NUL.
struct Msg {
    ftn::NodeAddress orig;
    ftn::NodeAddress dest;
    std::string text;
    std::string to = "Sysop";
    std::string from = "Ann Reader";
    std::string subject = "Hello";
    int attribute = 0;

    std::string bytes() const {
        testsupport::MessageFields m;
        m.orig = {orig.net, orig.node};
        m.dest = {dest.net, dest.node};
        m.attribute = attribute;
        m.dateTime = DATE;
        m.to = to;
        m.from = from;
        m.subject = subject;
        m.text = text;
        return testsupport::buildMessage(m);
    }
};

class TossFixture : public ::testing::Test {
  protected:
    TossFixture() {
        setenv("TZ", "UTC", 1);
        tzset();
        platform::setClock([] { return CLOCK; });
    }
    ~TossFixture() override {
        if (t.log.isOpen()) t.log.close();
        t.outbound.files.closeAll();
        platform::setClock({});
    }

    // Reads the configuration files written from `config` and `areafix`; prints nothing.
    void load() {
        loaded = true;
        testsupport::writeFile("TIDEMESH.CFG", config);
        testsupport::writeFile("AREAFIX.CFG", areafix);
        bool testMode = t.testMode;
        t.testMode = false;
        tosser::loadAreaTable(t);
        tosser::loadTosserConfig(t);
        t.testMode = testMode;
        ASSERT_EQ(t.exitStatus, 0) << console.out;
        console.out.clear();
    }

    // Logs to Tidewell.log as -L does.
    void openLog() {
        int error = 0;
        t.log = platform::TextFile::openAppend(tosser::LOG_FILE_NAME, error);
        ASSERT_TRUE(t.log.isOpen());
        t.logEnabled = true;
    }

    // Tosses one inbound packet from `from` holding `messages`, then closes every outbound
    // packet, as the run loop does.
    void toss(ftn::NodeAddress from, const std::string& messages) {
        if (!loaded) load();
        const std::string name = "INBOUND.PKT";
        std::string header = packetHeader(from, t.config.myAddress);
        testsupport::writeFile(name, header + messages + END);
        int error = 0;
        platform::File file = platform::File::openRead(name, error);
        ASSERT_TRUE(file.isOpen());
        t.inboundLength = file.length();
        {
            ftn::PacketReader reader(file);
            std::uint8_t bytes[ftn::PACKET_HEADER_SIZE];
            reader.read(bytes, sizeof bytes);
            t.inboundHeader = ftn::decodePacketHeader(bytes, sizeof bytes);
            while (t.exitStatus == tosser::EXIT_OK &&
                   ftn::readMessageType(reader) == ftn::MESSAGE_TYPE)
                tosser::processMessage(t, reader);
            readToEnd = reader.consumed() == t.inboundLength;
        }
        file.close();
        if (t.outbound.isOpen) tosser::closeOutboundPacket(t);
        tosser::flushOutbound(t);
        t.outbound.files.closeAll();
    }
    void toss(ftn::NodeAddress from, const Msg& message) { toss(from, message.bytes()); }

    // The outbound packet of net/node with the given flavour, empty when there is none.
    static std::string packet(ftn::NodeAddress to, char flavour = 'H') {
        char name[32];
        std::snprintf(name, sizeof name, "%04x%04x.%cUT", static_cast<std::uint16_t>(to.net),
                      static_cast<std::uint16_t>(to.node), flavour);
        return testsupport::exists(name) ? testsupport::readFile(name) : std::string();
    }
    // The files of the current directory other than the configuration and the inbound packet.
    std::vector<std::string> outputFiles() const {
        std::vector<std::string> files;
        for (const std::string& f : testsupport::listDir(dir.path()))
            if (f != "TIDEMESH.CFG" && f != "AREAFIX.CFG" && f != "INBOUND.PKT") files.push_back(f);
        return files;
    }

    std::string config = "MYNODE 104/100\r\nPOINTNET 999\r\nVIA Tidemesh\r\n";
    std::string areafix = "ECHO1 E 104/1 2\r\n";
    bool loaded = false;
    bool readToEnd = false; // the inbound packet was read up to its end marker
    testsupport::TempDir dir;
    platform::CapturingConsole console;
    tosser::Tosser t{console};
};

} // namespace tossfixture

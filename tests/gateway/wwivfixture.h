// A WWIV installation in a temporary directory for gateway tests: CONFIG.DAT, STATUS.DAT,
// SUBS.DAT, DIRS.DAT and USER.LST written with the wwiv/ records, a gateway configuration,
// packets built byte by byte, and the message base read back through the storage layer.
#pragma once

#include "ftn/packet.h"
#include "gateway/config.h"
#include "gateway/gateway.h"
#include "gateway/run.h"
#include "gateway/wwivsys.h"
#include "platform/bytes.h"
#include "tests/support/testsupport.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <memory>
#include <string>
#include <vector>

namespace gateway::test {

// One packed message of a test packet.
struct TestMessage {
    std::int16_t origNet = 170, origNode = 203, destNet = 170, destNode = 1;
    std::uint16_t attribute = 0;
    std::string dateTime = "01 Jan 90  10:00:00";
    std::string to = "Sysop";
    std::string from = "Joe";
    std::string subject = "Hello";
    std::string text; // without its NUL
};

// A type-2 packet from 170/203 holding the messages, each with its type word, and the end marker.
inline std::string testPacket(const std::vector<TestMessage>& messages, std::int16_t origNet = 170,
                              std::int16_t origNode = 203) {
    platform::TimeParts when{1990, 1, 1, 10, 0, 0};
    auto header = ftn::encodePacketHeader(ftn::makePacketHeader({origNet, origNode}, {170, 1}, when));
    std::string bytes(header.begin(), header.end());
    for (const TestMessage& m : messages) {
        ftn::PackedMessageHeader h;
        h.origNet = m.origNet;
        h.origNode = m.origNode;
        h.destNet = m.destNet;
        h.destNode = m.destNode;
        h.attribute = m.attribute;
        ftn::appendMessageHeader(bytes, h);
        ftn::appendField(bytes, m.dateTime);
        ftn::appendField(bytes, m.to);
        ftn::appendField(bytes, m.from);
        ftn::appendField(bytes, m.subject);
        bytes += m.text;
        bytes.push_back('\0');
    }
    platform::append16(bytes, 0);
    return bytes;
}

inline TestMessage echo(const std::string& tag, const std::string& body,
                        const std::string& subject = "Hello") {
    TestMessage m;
    m.text = "AREA:" + tag + "\r" + body;
    m.subject = subject;
    return m;
}

class WwivFixture {
public:
    static constexpr std::uint32_t FIRST_SERIAL = 100;

    WwivFixture() {
        for (const char* d : {"DATA", "MSGS", "TEMP", "IN"}) testsupport::makeDir(dir.file(d));
        config.setDataDir("DATA\\");
        config.setMessageDir("MSGS\\");
        config.setTempDir("TEMP\\");
        status.setNextMessageSerial(FIRST_SERIAL);
        users.resize(3);
        for (auto& u : users) u.setSecurityLevel(50);
        users[1].setName("GATEWAY");
    }

    // Adds a sub open to everybody, keeping 50 posts in blocks; returns its number.
    int addSub(const std::string& fileName, std::uint16_t maxMessages = 50,
               std::uint16_t storageType = wwiv::STORAGE_BLOCKS) {
        wwiv::WwivSubboard s;
        s.setName(fileName + " sub");
        s.setFileName(fileName);
        s.setMaxMessages(maxMessages);
        s.setStorageType(storageType);
        subs.push_back(s);
        return static_cast<int>(subs.size()) - 1;
    }

    // Writes the WWIV files and starts a gateway on them with `configText` as Q7CONFIG.DAT.
    Gateway& start(const std::string& configText) {
        writeSystem();
        testsupport::writeFile(dir.file("Q7CONFIG.DAT"), configText);
        g = std::make_unique<Gateway>(console);
        loadWwivSystem(*g);
        loadGatewayConfig(*g);
        return *g;
    }

    void writeSystem() {
        testsupport::writeFile(dir.file("CONFIG.DAT"), std::string(config.view()));
        testsupport::writeFile(dir.file("DATA/STATUS.DAT"), std::string(status.view()));
        std::string s;
        for (auto& sub : subs) s += sub.view();
        testsupport::writeFile(dir.file("DATA/SUBS.DAT"), s);
        testsupport::writeFile(dir.file("DATA/DIRS.DAT"), std::string(wwiv::DIR_SIZE, '\0'));
        std::string u;
        for (auto& user : users) u += user.view();
        testsupport::writeFile(dir.file("DATA/USER.LST"), u);
    }

    // Puts the packets into the inbound directory and runs the import loop.
    void import(const std::vector<std::string>& packets) {
        for (std::size_t i = 0; i < packets.size(); ++i)
            testsupport::writeFile(dir.file("IN/" + std::to_string(i + 1) + ".PKT"), packets[i]);
        importInbound(*g);
    }

    // The sub's posts as stored, read back through a storage layer of its own.
    std::vector<wwiv::WwivPostHeader> posts(int subNumber) {
        wwiv::MessageBase base = freshBase();
        wwiv::loadSub(base, static_cast<std::int16_t>(subNumber), subs[subNumber].fileName());
        return {base.sub.posts.begin() + 1, base.sub.posts.begin() + 1 + base.sub.postCount};
    }

    std::string text(int subNumber, const wwiv::WwivPostHeader& post) {
        wwiv::MessageBase base = freshBase();
        std::string t;
        wwiv::readMessageText(base, post.text(), subs[subNumber].fileName(), t);
        return t;
    }

    wwiv::WwivStatus storedStatus() {
        wwiv::WwivStatus s;
        std::string bytes = testsupport::readFile(dir.file("DATA/STATUS.DAT"));
        s.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return s;
    }

    wwiv::WwivUser storedUser(int number) {
        wwiv::WwivUser u;
        std::string bytes = testsupport::readFile(dir.file("DATA/USER.LST"));
        u.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()) + number * wwiv::USER_SIZE,
                 wwiv::USER_SIZE);
        return u;
    }

    // Fills a sub with `count` posts of `textLength` bytes each, serials 1 to count.
    void fillSub(int subNumber, int count, std::size_t textLength = 100,
                 std::uint8_t status = 0) {
        wwiv::MessageBase base = freshBase();
        std::uint32_t serial = 0;
        base.takeSerial = [&serial](std::uint32_t& s, wwiv::StorageFailure&) {
            s = ++serial;
            return true;
        };
        wwiv::loadSub(base, static_cast<std::int16_t>(subNumber), subs[subNumber].fileName());
        for (int i = 0; i < count; ++i) {
            wwiv::MessagePointer p;
            p.setStorageType(static_cast<std::uint8_t>(subs[subNumber].storageType()));
            std::string body = "old " + std::to_string(i + 1);
            body.resize(textLength - 1, '.');
            wwiv::saveMessageText(base, body + "\x1A", p, subs[subNumber].fileName());
            wwiv::WwivPostHeader post;
            post.setTitle("old " + std::to_string(i + 1));
            post.setSerial(static_cast<std::uint32_t>(i + 1));
            post.setStatus(status);
            post.setText(p);
            wwiv::appendPost(base, post);
        }
        wwiv::flushSub(base);
    }

    wwiv::MessageBase freshBase() {
        wwiv::MessageBase base;
        base.dataDir = "DATA\\";
        base.messageDir = "MSGS\\";
        return base;
    }

    testsupport::TempDir dir;
    wwiv::WwivConfig config;
    wwiv::WwivStatus status;
    std::vector<wwiv::WwivSubboard> subs;
    std::vector<wwiv::WwivUser> users;
    platform::CapturingConsole console;
    std::unique_ptr<Gateway> g;
};

} // namespace gateway::test

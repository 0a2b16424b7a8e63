// A WWIV installation in a temporary directory for the import tests: built by the WWIV tool from a
// description the test adjusts record by record, a gateway configuration, packets made with the
// shared test packet builder, and the message base read back through the storage layer.
#pragma once

#include "gateway/config.h"
#include "gateway/gateway.h"
#include "gateway/run.h"
#include "gateway/wwivsys.h"
#include "platform/bytes.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "tools/tidewwiv/wwivdesc.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gateway::test {

// One packed message of a test packet: from 170/203 to 170/1, Joe to Sysop, "Hello".
using TestMessage = testsupport::MessageFields;

inline TestMessage netmail(std::string text) {
    TestMessage m = testsupport::message({170, 203}, {170, 1}, std::move(text));
    m.dateTime = "01 Jan 90  10:00:00";
    m.to = "Sysop";
    m.from = "Joe";
    m.subject = "Hello";
    return m;
}

// A packet from 170/203 to 170/1 holding the messages and the end marker.
inline std::string testPacket(const std::vector<TestMessage>& messages) {
    return testsupport::buildPacket(testsupport::header({170, 203}, {170, 1}), messages);
}

inline TestMessage echo(const std::string& tag, const std::string& body,
                        const std::string& subject = "Hello") {
    TestMessage m = netmail("AREA:" + tag + "\r" + body);
    m.subject = subject;
    return m;
}

class WwivFixture {
  public:
    static constexpr std::uint32_t FIRST_SERIAL = 100;

    WwivFixture() {
        testsupport::makeDir(dir.file("IN"));
        status.setNextMessageSerial(FIRST_SERIAL);
        for (int n : {1, 2})
            users[n].setSecurityLevel(50);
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

    // Builds the installation and starts a gateway on it with `configText` as Q7CONFIG.DAT.
    Gateway& start(const std::string& configText) {
        platform::CapturingConsole quiet;
        EXPECT_EQ(tidewwiv::createInstallation(".", description, quiet), 0) << quiet.err;
        testsupport::writeFile(dir.file("Q7CONFIG.DAT"), configText);
        g = std::make_unique<Gateway>(console);
        loadWwivSystem(*g);
        loadGatewayConfig(*g);
        return *g;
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
    void fillSub(int subNumber, int count, std::size_t textLength = 100, std::uint8_t status = 0) {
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
    tidewwiv::WwivDescription description = tidewwiv::defaultDescription();
    wwiv::WwivConfig& config = description.config;
    wwiv::WwivStatus& status = description.status;
    std::vector<wwiv::WwivSubboard>& subs = description.subs;
    std::map<int, wwiv::WwivUser>& users = description.users;
    platform::CapturingConsole console;
    std::unique_ptr<Gateway> g;
};

} // namespace gateway::test

// A message base in a fresh temporary directory for the storage tests: messageDir "MSGS\" and
// dataDir "DATA\" (DOS separators, as CONFIG.DAT holds them), a serial counter in memory, and
// helpers that read the .DAT block table and blocks straight from the file.
#pragma once

#include "platform/bytes.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "wwiv/msgbase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace msgbasetest {

class MessageBaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::makeDir(dir.file("MSGS"));
        testsupport::makeDir(dir.file("DATA"));
        base.messageDir = "MSGS\\";
        base.dataDir = "DATA\\";
        base.takeSerial = [this](std::uint32_t& serial, wwiv::StorageFailure&) {
            serial = nextSerial++;
            return true;
        };
    }
    void TearDown() override { platform::clearFaults(); }

    std::string datPath(const std::string& sub = "GENERAL") const {
        return dir.file("MSGS/" + sub + ".DAT");
    }
    std::string subPath(const std::string& sub = "GENERAL") const {
        return dir.file("DATA/" + sub + ".SUB");
    }

    // Table entry n as the file holds it.
    std::int16_t entryOnDisk(int n, const std::string& sub = "GENERAL") const {
        std::string bytes = testsupport::readFile(datPath(sub));
        return static_cast<std::int16_t>(
            platform::get16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2 * n));
    }
    std::string blockOnDisk(int n, const std::string& sub = "GENERAL") const {
        return testsupport::readFile(datPath(sub))
            .substr(static_cast<std::size_t>(wwiv::blockOffset(n)), wwiv::BLOCK_SIZE);
    }
    // A .DAT file whose table has the given entries (others 0) and whose blocks hold `fill`.
    void writeDat(const std::vector<std::pair<int, std::int16_t>>& entries, char fill = 'x',
                  const std::string& sub = "GENERAL") const {
        std::string bytes(static_cast<std::size_t>(wwiv::NEW_DAT_FILE_SIZE), fill);
        std::fill(bytes.begin(), bytes.begin() + wwiv::BLOCK_TABLE_BYTES, '\0');
        for (auto [n, value] : entries)
            platform::put16(reinterpret_cast<std::uint8_t*>(bytes.data()) + 2 * n,
                            static_cast<std::uint16_t>(value));
        testsupport::writeFile(datPath(sub), bytes);
    }

    wwiv::MessagePointer pointer(std::uint8_t type, std::uint32_t location = 0) const {
        wwiv::MessagePointer p;
        p.setStorageType(type);
        p.setLocation(location);
        return p;
    }
    // Saves a type 2 text and returns its location (fails the test on any other result).
    std::uint32_t saveBlocks(const std::string& text, const std::string& sub = "GENERAL") {
        wwiv::MessagePointer p = pointer(wwiv::STORAGE_BLOCKS);
        EXPECT_EQ(wwiv::saveMessageText(base, text, p, sub), wwiv::StorageResult::Ok);
        return p.location();
    }
    std::string readBlocks(std::uint32_t location, const std::string& sub = "GENERAL") {
        std::string text;
        EXPECT_EQ(wwiv::readMessageText(base, pointer(wwiv::STORAGE_BLOCKS, location), sub, text),
                  wwiv::StorageResult::Ok);
        return text;
    }

    testsupport::TempDir dir;
    wwiv::MessageBase base;
    std::uint32_t nextSerial = 255;
};

} // namespace msgbasetest

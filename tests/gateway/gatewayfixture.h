// A gateway run state over a WWIV installation built by the WWIV tool from a description, in a
// fresh current directory. Header only: the test directories compile just their *_test.cpp files.
#pragma once

#include "gateway/gateway.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "tools/tidewwiv/wwivdesc.h"

#include <gtest/gtest.h>

#include <string>

namespace gatewayfixture {

// 2026-12-01 12:00:00 UTC.
constexpr std::int64_t CLOCK = 1796126400;

// Two subs, a sysop and two node users.
inline const char* const BBS = "sub GENERAL readsl=10 postsl=20\n"
                               "sub FIDO key=A readsl=10 postsl=20\n"
                               "user 1 name=SYSOP sl=255 age=40 scan=0x3\n"
                               "user 2 name=NODE9 sl=50 age=30 scan=0x3\n"
                               "user 3 name=NODE10 sl=50 age=30 scan=0x1\n";

class GatewayTest : public ::testing::Test {
  protected:
    GatewayTest() {
        platform::setClock([] { return CLOCK; });
    }
    ~GatewayTest() override {
        platform::setClock({});
        platform::clearFaults();
    }

    // Builds the installation in the current directory.
    void makeBbs(const std::string& description = BBS) {
        tidewwiv::WwivDescription d = tidewwiv::defaultDescription();
        std::string problem;
        ASSERT_TRUE(tidewwiv::parseDescription(description, d, problem)) << problem;
        platform::CapturingConsole quiet;
        ASSERT_EQ(tidewwiv::createInstallation(".", d, quiet), 0) << quiet.err;
    }
    std::string file(const std::string& name) { return testsupport::readFile(dir.file(name)); }
    void write(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(dir.file(name), bytes);
    }

    testsupport::TempDir dir;
    platform::CapturingConsole console;
    gateway::Gateway g{console};
};

} // namespace gatewayfixture

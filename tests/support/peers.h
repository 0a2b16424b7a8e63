// Peer programs for the tests (crashmail, binkd, zip, flock, ...): a test that needs one is
// skipped where it is not installed, so the suite runs on a bare machine. Where every peer must
// be there (CI installs them all and sets TIDEWELL_REQUIRE_PEERS), a missing one fails the test
// instead, so that a skip cannot hide a regression.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Whether `path` is a file that can be run.
bool installed(const std::string& path);
// Whether TIDEWELL_REQUIRE_PEERS is set (to anything but "" or "0").
bool peersRequired();

} // namespace testsupport

// Skips the current test (or fails it when peers are required) unless `available` holds;
// `what` names the missing peer. Usable in a test body and in SetUp().
#define REQUIRE_PEER(available, what)                                                              \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            if (::testsupport::peersRequired())                                                    \
                FAIL() << (what) << " is not installed, and TIDEWELL_REQUIRE_PEERS is set";        \
            GTEST_SKIP() << (what) << " is not installed";                                         \
        }                                                                                          \
    } while (0)

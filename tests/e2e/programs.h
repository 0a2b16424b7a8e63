// The built programs the end-to-end tests run, and the fixed clock they give the harness
// (2026-12-01 12:00:00 UTC, the date the programs give new packets). Header only, for the
// end-to-end tests, whose target defines where the programs are.
#pragma once

#include <map>
#include <string>

namespace e2e {

inline const std::string kTidepkt = std::string(TOOLS_BIN_DIR) + "/tidepkt";
inline const std::string kTidewwiv = TIDEWWIV_BIN;
inline const std::string kHarness = HARNESS_BIN;
inline const std::map<std::string, std::string> kClock{{"TIDEWELL_TEST_CLOCK", "1796126400"},
                                                       {"TZ", "UTC"}};

} // namespace e2e

// The fault walk, SQLite's way: a whole program run repeated with the Nth platform call failing,
// for N = 1, 2, ... until a trial in which no injected fault fired; once as a one-shot failure
// ("any:N"), once as a failure that persists from N on ("anyfrom:N"). After every trial the
// caller checks what a sysop relies on.
#pragma once

#include "tests/support/testsupport.h"

#include <functional>
#include <map>
#include <string>

namespace testsupport {

struct FaultTrial {
    int n = 0;
    bool persistent = false;
    // For the harness: TIDEWELL_TEST_FAULTS and TIDEWELL_TEST_FAULT_FIRED.
    std::map<std::string, std::string> env;
    std::string describe() const;
};

struct WalkFigures {
    int oneShotTrials = 0;    // trials until a one-shot fault no longer fired
    int persistentTrials = 0; // the same for a persistent one
};

// Runs `trial` for each N in both modes. `trial` builds a fresh system in the current directory,
// runs the program with the trial's environment and checks the outcome with gtest assertions.
// `markerDir` is where the fired-fault marker goes (outside the system `trial` rebuilds).
// Stops early after a fatal failure, and at `limit` trials per mode.
WalkFigures faultWalk(const std::string& markerDir,
                      const std::function<void(const FaultTrial&)>& trial, int limit = 4000);

} // namespace testsupport

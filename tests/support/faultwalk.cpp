// The fault walk's loop: the trial environment, the fired-fault marker, the two modes.
#include "tests/support/faultwalk.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {

std::string FaultTrial::describe() const {
    return std::string(persistent ? "anyfrom:" : "any:") + std::to_string(n);
}

WalkFigures faultWalk(const std::string& markerDir,
                      const std::function<void(const FaultTrial&)>& trial, int limit) {
    WalkFigures figures;
    const std::string marker = markerDir + "/fault-fired";
    for (bool persistent : {false, true}) {
        int& count = persistent ? figures.persistentTrials : figures.oneShotTrials;
        for (int n = 1; n <= limit; ++n) {
            FaultTrial t;
            t.n = n;
            t.persistent = persistent;
            // EIO: a failing disk. Every call the layer can fail fails with it in turn.
            t.env["TIDEWELL_TEST_FAULTS"] = t.describe() + ":5";
            t.env["TIDEWELL_TEST_FAULT_FIRED"] = marker;
            std::remove(marker.c_str());
            {
                SCOPED_TRACE(t.describe());
                trial(t);
            }
            ++count;
            if (::testing::Test::HasFatalFailure()) return figures;
            if (!exists(marker)) break;
        }
    }
    return figures;
}

} // namespace testsupport

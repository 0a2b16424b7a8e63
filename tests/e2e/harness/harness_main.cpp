// The programs with a test seam, for end-to-end tests only. The first argument names the program
// ("tidemesh", "quaymark", "beckon" or "tidewwiv"); the rest are its arguments. Before it runs:
//   TIDEWELL_TEST_FAULTS  faults to inject (see platform/faults.h), e.g. "open:1:13:.PKT",
//                         "close:1:5:AREAFIX.$$$" or "kill:40" (SIGKILL at the 40th write);
//                         a malformed text is refused with exit status 2, nothing run
//   TIDEWELL_TEST_FAULT_FIRED  a file made the first time an injected fault fires
//   TIDEWELL_TEST_CLOCK   a fixed clock (seconds since 1970); sleeping advances it
#include "gateway/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "poll/poll.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tosser/run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tidewell-harness tidemesh|quaymark|beckon [arguments]\n");
        return 2;
    }
    platform::startProgram();
    // The fault walk learns from this file whether its fault fired.
    if (const char* marker = std::getenv("TIDEWELL_TEST_FAULT_FIRED"))
        platform::setFaultFiredMarker(marker);
    if (const char* faults = std::getenv("TIDEWELL_TEST_FAULTS")) {
        if (!platform::installFaultsFromText(faults)) {
            std::fprintf(stderr, "bad TIDEWELL_TEST_FAULTS\n");
            return 2;
        }
    }
    if (const char* clock = std::getenv("TIDEWELL_TEST_CLOCK")) {
        auto seconds = std::make_shared<std::int64_t>(std::strtoll(clock, nullptr, 10));
        platform::setClock([seconds] { return *seconds; });
        platform::setSleeper([seconds](int s) { *seconds += s; });
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    platform::StdConsole console;
    if (std::strcmp(argv[1], "tidemesh") == 0) return tosser::runTosser(args, console);
    if (std::strcmp(argv[1], "quaymark") == 0) return gateway::runGateway(args, console);
    if (std::strcmp(argv[1], "beckon") == 0) return beckon::runBeckon(args, console);
    if (std::strcmp(argv[1], "tidewwiv") == 0) return tidewwiv::runTidewwiv(args, console);
    std::fprintf(stderr, "unknown program %s\n", argv[1]);
    return 2;
}

// Finding the peer programs (crashmail, binkd, zip) that the peer tests run.
#include "tests/support/peers.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

bool installed(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

bool peersRequired() {
    const char* value = std::getenv("TIDEWELL_REQUIRE_PEERS");
    return value && *value && std::string_view(value) != "0";
}

} // namespace testsupport

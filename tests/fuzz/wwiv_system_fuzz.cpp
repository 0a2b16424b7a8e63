// libFuzzer target for the WWIV system files as the gateway reads them. The input holds
// CONFIG.DAT, STATUS.DAT, SUBS.DAT, BBSDATA.NET, DIRS.DAT and USER.LST, separated by SEPARATOR
// (a missing part is a missing file). The directories in CONFIG.DAT are cleared so every file
// stays in the fuzz directory. Start-up must end with status 0 or 1 within the capacities; then
// every user of USER.LST is logged in: the accessible-sub list must be sound, and writing each
// record back must leave USER.LST byte for byte as it was.
#include "gateway/gateway.h"
#include "gateway/users.h"
#include "gateway/wwivsys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/fuzz/fuzzdir.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using namespace gateway;

constexpr std::string_view SEPARATOR = "@@NEXT@@";
const char* const FILES[] = {"CONFIG.DAT",  "STATUS.DAT", "SUBS.DAT",
                             "BBSDATA.NET", "DIRS.DAT",   "USER.LST"};

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "WWIV system check failed: %s\n", what);
    __builtin_trap();
}

std::string contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkAccessibleSubs(const Gateway& g) {
    bool ended = false, hotKeys = false;
    std::vector<bool> seen(wwiv::MAX_SUBS, false);
    for (int sub : g.accessibleSubs) {
        if (sub == -1) {
            ended = true;
            continue;
        }
        check(!ended, "used slots first");
        check(sub >= 0 && sub < g.wwiv.subCount(), "slot holds a loaded sub");
        check(!seen[static_cast<std::size_t>(sub)], "each sub once");
        seen[static_cast<std::size_t>(sub)] = true;
        bool hotKey = g.wwiv.subs[static_cast<std::size_t>(sub)].key() != 0;
        check(hotKey || !hotKeys, "numbered subs before hot-key subs");
        hotKeys = hotKeys || hotKey;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::Inside inside;
    fuzzdir::emptyDirectory(".");
    platform::setClock([] { return std::int64_t{1796126400}; });
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : FILES) {
        if (rest.data() == nullptr) break;
        std::size_t split = rest.find(SEPARATOR);
        std::string part(rest.substr(0, split));
        if (std::string_view(name) == "CONFIG.DAT") {
            wwiv::WwivConfig config;
            config.assign(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
            config.setMessageDir("");
            config.setDataDir("");
            config.setTempDir("");
            part.replace(
                0, std::min(part.size(), wwiv::CONFIG_SIZE),
                std::string(config.view().substr(0, std::min(part.size(), wwiv::CONFIG_SIZE))));
        }
        fuzzdir::writeBytes(name, part);
        rest = split == std::string_view::npos ? std::string_view()
                                               : rest.substr(split + SEPARATOR.size());
    }

    platform::CapturingConsole console;
    Gateway g(console);
    g.traceMode = true;
    loadWwivSystem(g);
    check(g.runStatus == STATUS_OK || g.runStatus == STATUS_SETUP, "status 0 or 1");
    if (g.runStatus != STATUS_OK) return 0;
    check(g.wwiv.subs.size() <= wwiv::MAX_SUBS, "sub capacity");
    check(g.wwiv.dirs.size() <= wwiv::MAX_DIRS * wwiv::DIR_SIZE, "DIRS.DAT bytes");

    const std::string users = contents("USER.LST");
    const int count = static_cast<int>(users.size() / wwiv::USER_SIZE);
    for (int n = 0; n <= count && n < 64; ++n) {
        wwiv::WwivUser user;
        readUser(g, n, user);
        if (n == count) {
            check(user.inactiveFlags() == 1, "a user beyond the end is not read");
            continue;
        }
        check(user.view() == std::string_view(users).substr(
                                 static_cast<std::size_t>(n) * wwiv::USER_SIZE, wwiv::USER_SIZE),
              "the record as stored");
        g.currentUser = user;
        buildAccessibleSubs(g);
        checkAccessibleSubs(g);
        writeUser(g, n, user);
    }
    closeUserFile(g);
    check(contents("USER.LST") == users, "USER.LST unchanged by reading and writing back");
    saveStatus(g);
    std::string status = contents("STATUS.DAT");
    check(status.size() >= wwiv::STATUS_SIZE || status.empty(), "STATUS.DAT written whole");
    return 0;
}

// libFuzzer target for the import over damaged message base files. The input is split into a
// .SUB file, a .DAT file and the messages of an inbound packet: bytes 0-1 give the length of the
// .SUB part, bytes 2-3 that of the .DAT part, the rest follows a packet header and one echomail
// message for the damaged sub. The gateway imports the packet as quaymark -U does. Checks: the
// run ends with a documented status, the packet is deleted exactly when the status is 0 (else
// kept as .BAD), and the sub left behind loads with its count inside the list and every chain
// of its posts inside the block numbers.
#include "ftn/packet.h"
#include "gateway/config.h"
#include "gateway/gateway.h"
#include "gateway/run.h"
#include "gateway/wwivsys.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "tests/fuzz/fuzzbbs.h"
#include "tests/fuzz/fuzzdir.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "import check failed: %s\n", what);
    __builtin_trap();
}

// A BBS with the dead-letter sub and GENERAL (block storage, 254 posts at most), user 1 posting.
void writeInstallation() {
    fuzzbbs::writeInstallation({"DEADLET", "GENERAL"}, 0);
    ::mkdir("IN", 0700);
    fuzzdir::writeBytes(
        "Q7CONFIG.DAT",
        "NODE 104/100\r\nUSER 1,104/1 .PKT\r\nDEAD 0\r\nAREA GENERAL\r\nINPATH IN\\\r\n");
}

std::string packet(std::string_view messages) {
    platform::TimeParts when{2026, 12, 1, 12, 0, 0};
    auto header = ftn::encodePacketHeader(ftn::makePacketHeader({104, 1}, {104, 100}, when));
    std::string bytes(header.begin(), header.end());
    ftn::PackedMessageHeader h;
    h.origNet = h.destNet = 104;
    h.origNode = 1;
    h.destNode = 100;
    ftn::appendMessageHeader(bytes, h);
    for (const char* field : {"01 Dec 26  12:00:00", "All", "Fuzz", "Subject"})
        ftn::appendField(bytes, field);
    bytes += "AREA:GENERAL\r\nA message for the damaged sub.\r";
    bytes.push_back('\0');
    bytes += messages;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::Inside inside;
    fuzzdir::emptyDirectory(fuzzdir::root());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::size_t subLength = size >= 2 ? platform::get16(data) : 0;
    std::size_t datLength = size >= 4 ? platform::get16(data + 2) : 0;
    rest.remove_prefix(std::min<std::size_t>(4, size));
    subLength = std::min(subLength, rest.size());
    std::string_view sub = rest.substr(0, subLength);
    rest.remove_prefix(subLength);
    datLength = std::min(datLength, rest.size());
    std::string_view dat = rest.substr(0, datLength);
    rest.remove_prefix(datLength);

    writeInstallation();
    if (!sub.empty()) fuzzdir::writeBytes("DATA/GENERAL.SUB", sub);
    if (!dat.empty()) fuzzdir::writeBytes("MSGS/GENERAL.DAT", dat);
    fuzzdir::writeBytes("IN/00000001.PKT", packet(rest));

    platform::CapturingConsole console;
    int status = gateway::runGateway({"-U"}, console);
    check(status == 0 || status == 2 || status == 5 || status == 6 || status == 7 || status == 8,
          "a documented status");
    bool kept = ::access("IN/00000001.PKT", F_OK) == 0;
    bool bad = ::access("IN/00000001.BAD", F_OK) == 0;
    if (status == 0 ? kept || bad : !bad)
        std::fprintf(stderr, "status %d kept %d bad %d\n%s%s", status, kept, bad,
                     console.out.c_str(), console.err.c_str());
    check(status == 0 ? !kept && !bad : bad, "packet deleted only after success, else .BAD");

    wwiv::MessageBase base;
    base.messageDir = "MSGS\\";
    base.dataDir = "DATA\\";
    if (wwiv::loadSub(base, 1, "GENERAL") == wwiv::StorageResult::Ok) {
        check(base.sub.postCount >= 0 && base.sub.postCount <= wwiv::MAX_POSTS,
              "count in the list");
        platform::File file = wwiv::openMessageFile(base, "GENERAL");
        if (file.isOpen()) {
            file.close();
            for (int n = 1; n <= base.sub.postCount; ++n) {
                wwiv::MessagePointer p = base.sub.posts[static_cast<std::size_t>(n)].text();
                if (p.storageType() != wwiv::STORAGE_BLOCKS) continue;
                auto blocks = wwiv::chainBlocks(base.table, p.location());
                check(blocks.size() <= static_cast<std::size_t>(wwiv::LAST_BLOCK), "chain bounded");
            }
        }
    }
    return 0;
}

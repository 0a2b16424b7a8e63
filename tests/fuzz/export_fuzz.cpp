// libFuzzer target for the export over damaged block files and hostile post texts. The input
// gives a .DAT file (bytes 0-1 its length, then its bytes) and then posts, each a storage type,
// a status byte, a 16-bit location, a 16-bit text length and the text: a text of storage type 0
// or 1 is its message file, one of type 255 the named file GENERAL read from the location, one
// of type 2 is not written (its location points into the damaged .DAT file). Both subs, the echo
// GENERAL and the netmail sub NETMAIL, get the same posts; the served node's user has read
// nothing. The gateway exports as quaymark -P does. Checks: the run ends with status 0 or 3, and
// every packet it leaves reads as a whole packet: its header, complete messages of type 2 and
// the end marker, nothing after it.
#include "ftn/packet.h"
#include "gateway/run.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fuzz/fuzzbbs.h"
#include "tests/fuzz/fuzzdir.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "export check failed: %s\n", what);
    __builtin_trap();
}

void writeInstallation() {
    fuzzbbs::writeInstallation({"GENERAL", "NETMAIL"}, 0x3);
    ::mkdir("OUT", 0700);
    fuzzdir::writeBytes("Q7CONFIG.DAT", "NODE 104/100\r\nUSER 1,104/1 .OUT\r\nAREA GENERAL\r\n"
                                        "ORIGIN: Fuzz (104/100)\r\nOUTPATH OUT\\\r\n");
}

// Reads a packet the way the format lays it out; true when it is whole.
bool wholePacket(const std::string& path) {
    int error = 0;
    platform::File file = platform::File::openRead(path, error);
    if (!file.isOpen()) return false;
    long length = file.length();
    if (length < static_cast<long>(ftn::PACKET_HEADER_SIZE) + 2) return false;
    ftn::PacketReader reader(file);
    std::uint8_t header[ftn::PACKET_HEADER_SIZE];
    reader.read(header, sizeof header);
    for (;;) {
        if (reader.consumed() + 2 > length) return false; // no end marker
        std::uint16_t type = ftn::readMessageType(reader);
        if (type == 0) break;
        if (type != ftn::MESSAGE_TYPE) return false;
        std::uint8_t fields[12];
        if (reader.read(fields, sizeof fields) < sizeof fields) return false;
        for (int i = 0; i < 5; ++i) // the four strings and the text, each ending in its NUL
            if (!reader.skipField()) return false;
    }
    return reader.consumed() == length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::Inside inside;
    fuzzdir::emptyDirectory(fuzzdir::root());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    auto take = [&](std::size_t n) {
        std::string_view part = rest.substr(0, std::min(n, rest.size()));
        rest.remove_prefix(part.size());
        return part;
    };
    auto word = [&] {
        std::string_view b = take(2);
        return b.size() == 2 ? platform::get16(reinterpret_cast<const std::uint8_t*>(b.data())) : 0;
    };
    writeInstallation();
    std::string_view dat = take(word());
    wwiv::MessageBase base;
    base.messageDir = "MSGS\\";
    base.dataDir = "DATA\\";
    for (const char* name : {"GENERAL", "NETMAIL"})
        if (!dat.empty()) fuzzdir::writeBytes(std::string("MSGS/") + name + ".DAT", dat);
    std::vector<wwiv::WwivPostHeader> posts;
    for (std::uint32_t serial = 1; !rest.empty() && posts.size() < 20; ++serial) {
        std::string_view type = take(1);
        std::string_view status = take(1);
        std::uint16_t location = static_cast<std::uint16_t>(word());
        std::string_view text = take(word());
        wwiv::MessagePointer pointer;
        pointer.setStorageType(type.empty() ? 0 : static_cast<std::uint8_t>(type[0]));
        pointer.setLocation(location);
        if (pointer.storageType() == wwiv::STORAGE_NAMED_FILE) fuzzdir::writeBytes("GENERAL", text);
        std::string path = wwiv::messageFilePath(base, pointer, "GENERAL");
        if (pointer.storageType() <= wwiv::STORAGE_SUB_DIR) {
            ::mkdir("MSGS/GENERAL", 0700);
            ::mkdir("MSGS/NETMAIL", 0700);
            fuzzdir::writeBytes(platform::hostForm(path), text);
            fuzzdir::writeBytes(platform::hostForm(wwiv::messageFilePath(base, pointer, "NETMAIL")),
                                text);
        }
        wwiv::WwivPostHeader post;
        post.setTitle("Fuzz " + std::to_string(serial));
        post.setStatus(status.empty() ? 0 : static_cast<std::uint8_t>(status[0]));
        post.setSerial(serial);
        post.setSenderUser(static_cast<std::uint16_t>(serial % 3));
        post.setText(pointer);
        posts.push_back(post);
    }
    for (const char* name : {"GENERAL", "NETMAIL"}) {
        base.sub = wwiv::SubIndex();
        if (wwiv::loadSub(base, name[0] == 'G' ? 0 : 1, name) != wwiv::StorageResult::Ok) return 0;
        for (const wwiv::WwivPostHeader& post : posts)
            wwiv::appendPost(base, post);
        wwiv::flushSub(base);
    }

    platform::CapturingConsole console;
    int status = gateway::runGateway({"-P", "-V"}, console);
    check(status == 0 || status == 3, "a documented status");
    for (const std::string& name : platform::findFiles("OUT/*")) {
        if (!wholePacket("OUT/" + name))
            std::fprintf(stderr, "packet %s is not whole\n%s%s", name.c_str(), console.out.c_str(),
                         console.err.c_str());
        check(wholePacket("OUT/" + name), "every packet reads as a whole packet");
    }
    return 0;
}

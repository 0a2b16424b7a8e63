// Workload generator for the gateway's export benchmark. Builds a WWIV installation with SUBS
// subs and NODES served nodes (each a WWIV user scanning every sub, nothing read yet) and a
// Q7CONFIG.DAT binding every sub to an echo, then fills the subs with posts.
//
//   tidewell-gwload setup DIR SUBS NODES
//   tidewell-gwload posts DIR POSTS_PER_SUB TEXTBYTES ROUND
//       (replaces every sub's posts by POSTS_PER_SUB new ones of TEXTBYTES bytes each, stored
//        in .DAT blocks, with serials above those of earlier rounds)
//
// The system is 104/100; node n (0 to NODES-1) is 104/(n+1), WWIV user n+2.
#include "platform/console.h"
#include "platform/files.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "tools/tidewwiv/wwivdesc.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string subName(int s) {
    return "BENCH" + std::to_string(s);
}

int setup(const std::string& dir, int subs, int nodes) {
    std::string text;
    for (int s = 0; s < subs; ++s)
        text += "sub " + subName(s) + " readsl=10 postsl=10 storage=2\n";
    unsigned long mask = subs >= 32 ? 0xFFFFFFFFul : ((1ul << subs) - 1);
    text += "user 1 name=SYSOP sl=255 age=40\n";
    for (int n = 0; n < nodes; ++n)
        text += "user " + std::to_string(n + 2) + " name=NODE" + std::to_string(n + 1) +
                " sl=50 age=30 scan=" + std::to_string(mask) + "\n";
    tidewwiv::WwivDescription d = tidewwiv::defaultDescription();
    std::string problem;
    if (!tidewwiv::parseDescription(text, d, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    platform::StdConsole console;
    if (tidewwiv::createInstallation(dir, d, console) != 0) return 1;
    std::string config =
        "NODE 104/100\r\nOUTPATH out/\r\nTEAR: Bench tear\r\nORIGIN: Bench BBS (104/100)\r\n";
    for (int n = 0; n < nodes; ++n)
        config += "USER " + std::to_string(n + 2) + ",104/" + std::to_string(n + 1) + " .OUT\r\n";
    for (int s = 0; s < subs; ++s)
        config += "AREA " + subName(s) + " :BENCH_ECHO" + std::to_string(s) + "\r\n";
    std::ofstream(dir + "/Q7CONFIG.DAT", std::ios::binary) << config;
    return 0;
}

std::string postText(std::size_t bytes, int seed) {
    std::string text =
        "POSTER #" + std::to_string(seed % 50 + 1) + "\r\nWed Jan 02 02:03:55 1980\r\n\r\n";
    const char* words[] = {"tide ", "mesh ", "well ", "quay ", "mark ", "echo ", "mail ", "node "};
    std::size_t line = 0;
    for (int i = seed; text.size() + 1 < bytes; ++i) {
        std::string w = words[i % 8];
        if (line + w.size() > 70) {
            text += "\r\n";
            line = 0;
        }
        text += w;
        line += w.size();
    }
    text.resize(bytes - 1);
    text += '\x1A';
    return text;
}

int posts(const std::string& dir, int perSub, int bytes, int round) {
    std::ifstream subsFile(dir + "/DATA/SUBS.DAT", std::ios::binary);
    std::string subsDat((std::istreambuf_iterator<char>(subsFile)), {});
    int subs = static_cast<int>(subsDat.size() / wwiv::SUB_SIZE);
    wwiv::MessageBase base;
    base.messageDir = dir + "/MSGS/";
    base.dataDir = dir + "/DATA/";
    std::uint32_t serial = static_cast<std::uint32_t>(round) * 100000u;
    for (int s = 0; s < subs; ++s) {
        std::remove((base.dataDir + subName(s) + ".SUB").c_str());
        std::remove((base.messageDir + subName(s) + ".DAT").c_str());
        base.tableOwner.clear();
        base.sub = wwiv::SubIndex();
        if (wwiv::loadSub(base, static_cast<std::int16_t>(s), subName(s)) !=
            wwiv::StorageResult::Ok)
            return 1;
        for (int p = 0; p < perSub; ++p) {
            wwiv::MessagePointer pointer;
            pointer.setStorageType(wwiv::STORAGE_BLOCKS);
            if (wwiv::saveMessageText(base, postText(static_cast<std::size_t>(bytes), p + s),
                                      pointer, subName(s)) != wwiv::StorageResult::Ok)
                return 1;
            wwiv::WwivPostHeader h;
            h.setTitle("Bench post " + std::to_string(p + 1) + " in " + subName(s));
            h.setSerial(++serial);
            h.setSenderUser(1);
            h.setText(pointer);
            if (wwiv::appendPost(base, h) != wwiv::StorageResult::Ok) return 1;
        }
        if (wwiv::flushSub(base) != wwiv::StorageResult::Ok) return 1;
    }
    // STATUS.DAT's next serial above the new posts, as a BBS keeps it (quaymark would otherwise
    // correct it, and say so, for every sub).
    const std::string statusPath = base.dataDir + "STATUS.DAT";
    std::ifstream in(statusPath, std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(in)), {});
    in.close();
    wwiv::WwivStatus status;
    status.assign(record);
    status.setNextMessageSerial(serial + 1);
    std::copy_n(status.data(), std::min(record.size(), status.bytes.size()), record.begin());
    std::ofstream out(statusPath, std::ios::binary | std::ios::trunc);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "setup")
        return setup(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
    if (a.size() == 5 && a[0] == "posts")
        return posts(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                     std::atoi(a[4].c_str()));
    std::fprintf(stderr, "usage: tidewell-gwload setup DIR SUBS NODES\n"
                         "       tidewell-gwload posts DIR POSTS_PER_SUB TEXTBYTES ROUND\n");
    return 2;
}

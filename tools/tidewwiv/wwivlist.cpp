// Listing a WWIV installation: the system configuration, the status record, the subs, the
// users, the WWIVnet systems and the number of file directories, read through the wwiv library.
#include "tools/tidewwiv/wwivlist.h"

#include "platform/files.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "wwiv/records.h"

namespace tidewwiv {
namespace {

// A failure is printed among the listing's own lines, with the path and errno, and comes back as
// false. Whether it also makes the command fail is left to the caller.
bool readFile(const std::string& path, std::string& bytes, platform::Console& out) {
    int error = 0;
    if (platform::readWholeFile(path, bytes, error)) return true;
    out.print("%s: cannot be read. errno=%d (%s)\n", path.c_str(), error,
              platform::errorText(error).c_str());
    return false;
}

void listConfig(const wwiv::WwivConfig& c, platform::Console& out) {
    out.print("CONFIG.DAT\n");
    out.print("  message directory   %s\n", c.messageDir().c_str());
    out.print("  data directory      %s\n", c.dataDir().c_str());
    out.print("  temporary directory %s\n", c.tempDir().c_str());
    out.print("  WWIVnet system      %u\n", c.systemNumber());
    out.print("  user record length  %u\n", c.userRecordLength());
    // A level whose limit is 0 gets no line, so a configuration without any limits ends after the
    // record length.
    for (int level = 0; level < static_cast<int>(wwiv::SECURITY_LEVELS); ++level) {
        std::uint16_t posts = c.maxPostsPerDay(static_cast<std::uint8_t>(level));
        if (posts != 0) out.print("  level %3d           %u posts a day\n", level, posts);
    }
}

void listSubs(const std::string& bytes, platform::Console& out) {
    // The byte count passed as the second argument is never below the number of whole records,
    // whereas MAX_SUBS there would defeat the check for surplus subs further down.
    auto subs = wwiv::splitRecords<wwiv::WwivSubboard>(bytes, bytes.size());
    out.print("SUBS.DAT: %zu subs\n", subs.size());
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const wwiv::WwivSubboard& s = subs[i];
        // The key is a single character, so it needs a terminator to be printed with %s; a key of
        // 0 is shown as "-".
        char key[2] = {static_cast<char>(s.key()), '\0'};
        out.print("  %2zu %-8s key %-1s read %3u post %3u age %3u access 0x%04x max %u storage %u "
                  "net %u anony %u \"%s\"\n",
                  i, s.fileName().c_str(), s.key() ? key : "-", s.readSl(), s.postSl(), s.minAge(),
                  s.accessMask(), s.maxMessages(), s.storageType(), s.netType(), s.anonymity(),
                  s.name().c_str());
    }
    if (subs.size() > wwiv::MAX_SUBS)
        out.print("  (the gateway reads the first %zu)\n", wwiv::MAX_SUBS);
    // Bytes after the last whole record belong to no sub above: a file of two records and 5 more
    // bytes lists two subs and reports 5 trailing bytes.
    if (bytes.size() % wwiv::SUB_SIZE != 0)
        out.print("  (%zu trailing bytes)\n", bytes.size() % wwiv::SUB_SIZE);
}

void listUsers(const std::string& bytes, platform::Console& out) {
    auto users = wwiv::splitRecords<wwiv::WwivUser>(bytes, bytes.size());
    out.print("USER.LST: %zu records\n", users.size());
    // The index doubles as the user number, since a user's record lies at number * USER_SIZE.
    // Record 0 and deleted records are therefore listed too, which keeps the numbers in step.
    for (std::size_t n = 0; n < users.size(); ++n) {
        const wwiv::WwivUser& u = users[n];
        out.print("  %3zu %-12s sl %3u age %3u access 0x%04x restrict 0x%04x scan 0x%08x posts %u "
                  "today %u read %u net %u%s\n",
                  n, u.name().empty() ? "-" : u.name().c_str(), u.securityLevel(), u.age(),
                  u.accessBits(), u.restrictions(), u.scanMask(), u.totalPosts(), u.postsToday(),
                  u.messagesRead(), u.netPosts(), u.isDeleted() ? " deleted" : "");
        // Only subs with a nonzero value are collected, each entry with its own leading blank: 5
        // for sub 0 and 7 for sub 1 give "last read 0:5 1:7".
        std::string lastRead;
        for (int sub = 0; sub < static_cast<int>(wwiv::WwivUser::LAST_READ_COUNT); ++sub)
            if (u.lastRead(sub) != 0)
                lastRead += " " + std::to_string(sub) + ":" + std::to_string(u.lastRead(sub));
        if (!lastRead.empty()) out.print("      last read%s\n", lastRead.c_str());
    }
}

void listNetSystems(const std::string& bytes, platform::Console& out) {
    auto systems = wwiv::splitRecords<wwiv::WwivNetSystem>(bytes, bytes.size());
    out.print("BBSDATA.NET: %zu systems\n", systems.size());
    for (const wwiv::WwivNetSystem& s : systems)
        out.print("  %5u %-12s \"%s\"\n", s.systemNumber(), s.phone().c_str(), s.name().c_str());
}

} // namespace

int listInstallation(const std::string& dir, platform::Console& out) {
    std::string bytes;
    if (!readFile(underBbs(dir, "CONFIG.DAT"), bytes, out)) return EXIT_ERROR;
    wwiv::WwivConfig config;
    config.assign(bytes);
    listConfig(config, out);
    // File names are appended to this path directly, so it has to end in a separator.
    const std::string data = underBbs(dir, config.dataDir());
    // From here on an unreadable file no longer ends the listing; it only clears this flag, and
    // the remaining files are still shown.
    bool ok = true;

    if (readFile(data + "STATUS.DAT", bytes, out)) {
        wwiv::WwivStatus status;
        status.assign(bytes);
        out.print("STATUS.DAT: local posts %u, next message serial %u\n", status.localPosts(),
                  status.nextMessageSerial());
    } else {
        ok = false;
    }
    if (readFile(data + "SUBS.DAT", bytes, out))
        listSubs(bytes, out);
    else
        ok = false;
    // An unreadable USER.LST is reported but leaves the result alone.
    if (readFile(data + "USER.LST", bytes, out)) listUsers(bytes, out);
    // The existence test comes first so that an installation without this file gets no error line.
    if (platform::fileExists(data + "BBSDATA.NET") && readFile(data + "BBSDATA.NET", bytes, out))
        listNetSystems(bytes, out);
    // The division drops an incomplete last record: two and a half records count as 2.
    if (readFile(data + "DIRS.DAT", bytes, out))
        out.print("DIRS.DAT: %zu records\n", bytes.size() / wwiv::DIR_SIZE);
    else
        ok = false;
    return ok ? EXIT_DONE : EXIT_ERROR;
}

// args[1] is read unchecked, so the caller must have made sure that DIR was given.
int runList(const std::vector<std::string>& args, platform::Console& console) {
    return listInstallation(args[1], console);
}

} // namespace tidewwiv

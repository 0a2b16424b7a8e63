// Writing a WWIV installation from its description, record by record through the wwiv library.
#include "tools/tidewwiv/wwivcreate.h"

#include "platform/directories.h"
#include "platform/files.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tools/tidewwiv/wwivbase.h"

namespace tidewwiv {
namespace {

// Turns a description into the files of an installation. runCreate reads and parses the text,
// refuses if a target file exists, and only then lets createInstallation make the directories and
// write the files. Both get their paths from installationFiles, and createInstallation picks them
// by index, so the order of that list must match its writes. Each file's content is put together
// in memory before writeBytes writes it; a failure ends the run and leaves what was already
// written in place.
bool writeBytes(const std::string& path, std::string_view bytes, platform::Console& console) {
    int error = 0;
    platform::File file = platform::File::create(path, error);
    bool ok = file.isOpen() && file.write(bytes);
    if (file.isOpen() && !ok) error = file.error();
    // The close counts as part of the write, but its error is taken only when nothing failed
    // earlier, so the first cause is the one printed.
    if (!file.close() && ok) {
        ok = false;
        error = file.error();
    }
    if (!ok)
        console.printErr("tidewwiv: cannot write %s. errno=%d (%s)\n", path.c_str(), error,
                         platform::errorText(error).c_str());
    return ok;
}

template <typename Record> std::string joined(const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& r : records)
        bytes.append(r.view());
    return bytes;
}

std::string userList(const WwivDescription& d) {
    // A record's position in the file is its user number, so gaps are filled: users 1 and 3 give
    // four records, with 0 and 2 marked deleted. Without users, -1 skips the loop and the file is
    // empty.
    int last = d.users.empty() ? -1 : d.users.rbegin()->first;
    std::string bytes;
    for (int n = 0; n <= last; ++n) {
        auto it = d.users.find(n);
        wwiv::WwivUser user;
        if (it != d.users.end())
            user = it->second;
        else
            user.setInactiveFlags(wwiv::INACTIVE_DELETED);
        bytes.append(user.view());
    }
    return bytes;
}

} // namespace

std::string underBbs(const std::string& dir, const std::string& prefix) {
    // A drive letter also counts as absolute: `C:\DATA\` stays as it is, while `DATA\` with the
    // main directory `bbs` becomes `bbs/DATA\`.
    bool absolute = !prefix.empty() && (prefix[0] == '\\' || prefix[0] == '/' ||
                                        (prefix.size() > 1 && prefix[1] == ':'));
    if (absolute || dir.empty()) return prefix;
    return dir + "/" + prefix;
}

std::vector<std::string> installationFiles(const std::string& dir, const WwivDescription& d) {
    const std::string data = underBbs(dir, d.config.dataDir());
    return {dir + "/CONFIG.DAT", data + "STATUS.DAT", data + "SUBS.DAT",
            data + "USER.LST",   data + "DIRS.DAT",   data + "BBSDATA.NET"};
}

int createInstallation(const std::string& dir, const WwivDescription& d,
                       platform::Console& console) {
    const std::string data = underBbs(dir, d.config.dataDir());
    const std::vector<std::string> files = installationFiles(dir, d);
    // `dir` comes first, since the relative directories lie below it.
    for (const std::string& path :
         {dir, underBbs(dir, d.config.messageDir()), data, underBbs(dir, d.config.tempDir())}) {
        if (int e = platform::makeDirectory(path)) {
            console.printErr("tidewwiv: cannot make directory %s. errno=%d (%s)\n", path.c_str(), e,
                             platform::errorText(e).c_str());
            return EXIT_ERROR;
        }
    }
    // The && chain stops at the first failed write, so one message at most is printed and the
    // later files are not attempted.
    bool ok = writeBytes(files[0], d.config.view(), console) &&
              writeBytes(files[1], d.status.view(), console) &&
              writeBytes(files[2], joined(d.subs), console) &&
              writeBytes(files[3], userList(d), console) &&
              writeBytes(files[4],
                         std::string(static_cast<std::size_t>(d.dirCount) * wwiv::DIR_SIZE, '\0'),
                         console) &&
              writeBytes(files[5], joined(d.netSystems), console);
    return ok ? EXIT_DONE : EXIT_ERROR;
}

int runCreate(const std::vector<std::string>& args, platform::Console& console) {
    std::string text;
    int error = 0;
    if (!platform::readWholeFile(args[2], text, error)) {
        reportReadFailure(console, args[2], error);
        return EXIT_ERROR;
    }
    // The defaults go in before parsing, so a description without a `system` line still has
    // directories to build the paths from.
    WwivDescription description = defaultDescription();
    std::string problem;
    if (!parseDescription(text, description, problem)) {
        console.printErr("tidewwiv: %s: %s\n", args[2].c_str(), problem.c_str());
        return EXIT_ERROR;
    }
    // A BBS's own files are never replaced: pointed at an installation in use, create would
    // wipe its users and counters. Nothing is written when any of them exists.
    for (const std::string& path : installationFiles(args[1], description)) {
        if (platform::fileExists(path)) {
            console.printErr("tidewwiv: %s exists; create never replaces the files of an "
                             "installation, and wrote nothing\n",
                             path.c_str());
            return EXIT_ERROR;
        }
    }
    return createInstallation(args[1], description, console);
}

} // namespace tidewwiv

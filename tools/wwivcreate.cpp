// Writing a WWIV installation from its description, record by record through the wwiv library.
#include "tools/wwivcreate.h"

#include "platform/directories.h"
#include "platform/files.h"
#include "tools/tidewwiv.h"

namespace tidewwiv {
namespace {

// Creates the file, writes all bytes and closes it, and returns true only when all three succeed.
// Any failure prints one message with the path and errno.
bool writeBytes(const std::string& path, std::string_view bytes, platform::Console& console) {
    int error = 0;
    platform::File file = platform::File::create(path, error);
    bool ok = file.isOpen() && file.write(bytes);
    if (file.isOpen() && !ok) error = file.error();
    // A failed close also counts as a failed write. Its errno is taken only when nothing failed
    // before, so the message keeps the first error.
    if (!file.close() && ok) {
        ok = false;
        error = file.error();
    }
    if (!ok)
        console.printErr("tidewwiv: cannot write %s. errno=%d (%s)\n", path.c_str(), error,
                         platform::errorText(error).c_str());
    return ok;
}

// Records follow each other with no separator or count; an empty vector gives an empty string.
template <typename Record> std::string joined(const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& r : records)
        bytes.append(r.view());
    return bytes;
}

// A record's position is its user number, so gaps must be filled: users 0, 1 and 3 give four
// records, with number 2 marked deleted. With no users, last is -1 and the result is empty.
std::string userList(const WwivDescription& d) {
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

// With dir "bbs", "DATA\" becomes "bbs/DATA\", while "C:\DATA\" or "\DATA\" comes back unchanged.
std::string underBbs(const std::string& dir, const std::string& prefix) {
    bool absolute = !prefix.empty() && (prefix[0] == '\\' || prefix[0] == '/' ||
                                        (prefix.size() > 1 && prefix[1] == ':'));
    if (absolute || dir.empty()) return prefix;
    return dir + "/" + prefix;
}

int createInstallation(const std::string& dir, const WwivDescription& d,
                       platform::Console& console) {
    const std::string data = underBbs(dir, d.config.dataDir());
    // dir comes first because the relative directories lie inside it.
    for (const std::string& path :
         {dir, underBbs(dir, d.config.messageDir()), data, underBbs(dir, d.config.tempDir())}) {
        if (int e = platform::makeDirectory(path)) {
            console.printErr("tidewwiv: cannot make directory %s. errno=%d (%s)\n", path.c_str(), e,
                             platform::errorText(e).c_str());
            return EXIT_ERROR;
        }
    }
    // File names are appended straight to data, so dataDir() has to end in a separator. The &&
    // chain stops at the first failed file; those already written stay.
    bool ok = writeBytes(dir + "/CONFIG.DAT", d.config.view(), console) &&
              writeBytes(data + "STATUS.DAT", d.status.view(), console) &&
              writeBytes(data + "SUBS.DAT", joined(d.subs), console) &&
              writeBytes(data + "USER.LST", userList(d), console) &&
              writeBytes(data + "DIRS.DAT",
                         std::string(static_cast<std::size_t>(d.dirCount) * wwiv::DIR_SIZE, '\0'),
                         console) &&
              writeBytes(data + "BBSDATA.NET", joined(d.netSystems), console);
    return ok ? EXIT_DONE : EXIT_ERROR;
}

// args[1] is the target directory and args[2] the description file, so the caller must pass at
// least three entries. Nothing is created until the description has parsed.
int runCreate(const std::vector<std::string>& args, platform::Console& console) {
    std::string text;
    int error = 0;
    if (!platform::readWholeFile(args[2], text, error)) {
        console.printErr("tidewwiv: cannot read %s. errno=%d (%s)\n", args[2].c_str(), error,
                         platform::errorText(error).c_str());
        return EXIT_ERROR;
    }
    WwivDescription description = defaultDescription();
    std::string problem;
    if (!parseDescription(text, description, problem)) {
        console.printErr("tidewwiv: %s: %s\n", args[2].c_str(), problem.c_str());
        return EXIT_ERROR;
    }
    return createInstallation(args[1], description, console);
}

} // namespace tidewwiv

// The directory search: find first / find next over the regular files that match a wildcard
// pattern, without regard to case, in name order.
#include "platform/files.h"

#include "platform/durable.h"
#include "platform/faults.h"
#include "platform/format.h"
#include "platform/names.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

// Lists a directory in one pass: the pattern is split at its last slash, the directory part is
// resolved to its existing name, and wildcards apply to the last component only. listFiles keeps
// just the names, and findFiles also drops the error, so its empty result can mean no match or a
// failure.
bool listFoundFiles(std::string_view pattern, std::vector<FoundFile>& files, int& error) {
    files.clear();
    if ((error = checkFault(FaultOp::List, pattern)) != 0) return false;
    std::string host = hostForm(pattern);
    std::size_t slash = host.rfind('/');
    std::string dirPart = slash == std::string::npos ? std::string{} : host.substr(0, slash + 1);
    std::string namePattern = slash == std::string::npos ? host : host.substr(slash + 1);
    std::string dir = dirPart;
    if (!dirPart.empty()) {
        auto resolved = resolveExisting(dirPart);
        if (!resolved) {
            error = ENOENT;
            return false;
        }
        dir = *resolved;
        if (dir.back() != '/') dir.push_back('/');
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        error = errno;
        return false;
    }
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // the stat below may have left a value in it.
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            error = errno;
            break;
        }
        if (!wildcardMatch(namePattern, e->d_name)) continue;
        struct stat st;
        std::string full = dir + e->d_name;
        // stat follows symbolic links, so a link to a regular file counts; an entry that cannot be
        // examined is skipped without an error.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({e->d_name, {std::move(full)}});
    }
    ::closedir(d);
    std::sort(files.begin(), files.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    // After a read error the files found so far remain in the list, sorted, although the result is
    // false.
    return error == 0;
}

bool listFiles(std::string_view pattern, std::vector<std::string>& names, int& error) {
    std::vector<FoundFile> files;
    bool listed = listFoundFiles(pattern, files, error);
    names.clear();
    for (FoundFile& f : files)
        names.push_back(std::move(f.name));
    return listed;
}

std::vector<std::string> findFiles(std::string_view pattern) {
    std::vector<std::string> names;
    int error = 0;
    listFiles(pattern, names, error);
    return names;
}

} // namespace platform

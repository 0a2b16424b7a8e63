// Making directories, and the rules for a configured directory put in front of file names.
#include "platform/directories.h"

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace platform {

int makeDirectory(std::string_view dosPath) {
    if (int e = checkFault(FaultOp::Create, dosPath)) return e;
    std::string path = hostForm(dosPath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) return 0;
    // The directories that exist are reached in whatever case they have ("IN\\UNPACK.TMP" is
    // in/UNPACK.TMP when "in" exists); only the missing ones are made, named as written.
    path = resolveForCreate(path);
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        struct stat st;
        if (::stat(part.c_str(), &st) != 0) {
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        } else if (!S_ISDIR(st.st_mode)) {
            return ENOTDIR;
        }
        if (at == std::string::npos) return 0;
    }
}

void completeDirectoryPrefix(std::string& path, std::size_t limit) {
    if (path.empty() || path.size() >= limit || path.back() == '\\' || path.back() == '/' ||
        !isDirectory(path))
        return;
    bool backslashesOnly =
        path.find('/') == std::string::npos && path.find('\\') != std::string::npos;
    path.push_back(backslashesOnly ? '\\' : '/');
}

int unsearchablePrefixError(const std::string& prefix) {
    if (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/') return 0;
    // A directory left without its separator had no room for it within the path's limit.
    if (isDirectory(prefix)) return ENAMETOOLONG;
    return fileExists(prefix) ? ENOTDIR : ENOENT;
}

} // namespace platform

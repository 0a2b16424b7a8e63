// Operations on files by name: rename (never replacing), delete, existence and kind, length,
// reading a whole file, free space, permissions carried over, and the errno texts.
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

namespace {

// The rename for file systems without RENAME_NOREPLACE: a hard link fails when the target
// exists. When the old name cannot be removed the new one is removed again, so a failed rename
// never leaves the file under both names (a packet kept as .BAD must not be tossed again).
int linkThenUnlink(const std::string& source, const std::string& target) {
    if (::link(source.c_str(), target.c_str()) != 0) return errno;
    int error = checkFault(FaultOp::UnlinkAfterLink, source);
    if (error == 0 && ::unlink(source.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(target.c_str());
    return error;
}

// Renames without replacing, on host paths as they stand; `asCalled` is the source as the
// caller named it, for the fault checks.
int renameHost(const std::string& source, const std::string& target, std::string_view asCalled) {
    int noReplace = checkFault(FaultOp::NoReplaceRename, asCalled);
    if (noReplace != 0 ||
        ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (noReplace == 0) noReplace = errno;
        if (noReplace != EINVAL && noReplace != ENOSYS) return noReplace;
        if (int e = linkThenUnlink(source, target)) return e;
    }
    noteFileRenamed(source, target);
    return 0;
}

} // namespace

int renameFile(std::string_view from, std::string_view to) {
    if (int e = checkFault(FaultOp::Rename, from)) return e;
    auto source = resolveExisting(from);
    if (!source) return ENOENT;
    // The target's directory is searched once: resolveForCreate gives the existing file, in
    // whatever case, or a name that does not exist.
    std::string target = resolveForCreate(to);
    if (hostEntryExists(target)) return EEXIST;
    return renameHost(*source, target, from);
}

int renameFile(const HostPath& from, const HostPath& to) {
    if (int e = checkFault(FaultOp::Rename, from.path)) return e;
    if (hostEntryExistsNoCase(to.path)) return EEXIST;
    return renameHost(from.path, to.path, from.path);
}

int renameFileExactName(const HostPath& from, const HostPath& to) {
    if (int e = checkFault(FaultOp::Rename, from.path)) return e;
    return renameHost(from.path, to.path, from.path);
}

int replaceFile(std::string_view from, std::string_view to) {
    if (int e = checkFault(FaultOp::Rename, from)) return e;
    auto source = resolveExisting(from);
    if (!source) return ENOENT;
    std::string target = resolveForCreate(to);
    if (::rename(source->c_str(), target.c_str()) != 0) return errno;
    noteFileRenamed(*source, target);
    return 0;
}

int deleteFile(std::string_view path) {
    if (int e = checkFault(FaultOp::Delete, path)) return e;
    auto resolved = resolveExisting(path);
    if (!resolved) return ENOENT;
    if (::unlink(resolved->c_str()) != 0) return errno;
    noteFileDeleted(*resolved);
    return 0;
}

int deleteFile(const HostPath& path) {
    if (int e = checkFault(FaultOp::Delete, path.path)) return e;
    if (::unlink(path.path.c_str()) != 0) return errno;
    noteFileDeleted(path.path);
    return 0;
}

int removeDirectory(std::string_view path) {
    if (int e = checkFault(FaultOp::Delete, path)) return e;
    auto resolved = resolveExisting(path);
    if (!resolved) return ENOENT;
    if (::rmdir(resolved->c_str()) != 0) return errno;
    return 0;
}

bool fileExists(std::string_view path) {
    return resolveExisting(path).has_value();
}

bool isSpecialFile(std::string_view path) {
    auto resolved = resolveExisting(path);
    struct stat st;
    return resolved && ::stat(resolved->c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool isDirectory(std::string_view path) {
    auto resolved = resolveExisting(path);
    struct stat st;
    return resolved && ::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string errorText(int error) {
    return std::strerror(error);
}

int keepModeAndOwner(std::string_view from, std::string_view to) {
    auto target = resolveExisting(to);
    auto source = resolveExisting(from);
    struct stat st;
    if (!target || !source || ::stat(target->c_str(), &st) != 0) return 0;
    // Without privileges only the group may change, and only to one of the caller's groups.
    if (::chown(source->c_str(), st.st_uid, st.st_gid) != 0 &&
        ::chown(source->c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Neither could be given: the file stays the caller's, with the old permission bits.
    }
    return ::chmod(source->c_str(), st.st_mode & 07777) == 0 ? 0 : errno;
}

long fileLength(std::string_view path, int& error) {
    if ((error = checkFault(FaultOp::Stat, path)) != 0) return -1;
    auto resolved = resolveExisting(path);
    if (!resolved) {
        error = ENOENT;
        return -1;
    }
    struct stat st;
    if (::stat(resolved->c_str(), &st) != 0) {
        error = errno;
        return -1;
    }
    error = 0;
    return static_cast<long>(st.st_size);
}

namespace {
bool readToEnd(File& file, std::string& content, int& error) {
    content.clear();
    char buffer[65536];
    while (true) {
        long n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            error = file.error();
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}
} // namespace

bool readWholeFile(std::string_view path, std::string& content, int& error) {
    File file = File::openRead(path, error);
    if (!file.isOpen()) return false;
    return readToEnd(file, content, error);
}

bool readWholeStream(std::string_view path, std::string& content, int& error) {
    if ((error = checkFault(FaultOp::Open, path)) != 0) return false;
    std::string host = hostForm(path);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    File file(fd, host);
    return readToEnd(file, content, error);
}

bool freeSpace(std::string_view path, std::uint64_t& bytes, int& error) {
    if ((error = checkFault(FaultOp::Stat, path)) != 0) return false;
    std::string host = directoryHostForm(path);
    struct statvfs fs;
    // A path that exists as written is asked at once (the lookup without regard to case would
    // give it back unchanged); only one that does not is resolved first.
    if (::statvfs(host.c_str(), &fs) != 0) {
        auto resolved = resolveExisting(host);
        std::string probe = resolved ? *resolved : std::string(".");
        if (!resolved) {
            std::size_t slash = host.rfind('/');
            if (slash != std::string::npos) {
                auto dir = resolveExisting(slash == 0 ? "/" : host.substr(0, slash));
                if (dir) probe = *dir;
            }
        }
        if (::statvfs(probe.c_str(), &fs) != 0) {
            error = errno;
            return false;
        }
    }
    error = 0;
    bytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    return true;
}

} // namespace platform

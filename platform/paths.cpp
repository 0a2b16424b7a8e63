// DOS paths on the host: separators, drive letters, the lookup without regard to case, and the
// host paths handed to other programs.
#include "platform/paths.h"

#include "platform/faults.h"
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

bool exists(const std::string& path) {
    // lstat does not follow a final symbolic link, so a dangling link counts as an existing entry.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of directory `dir` whose name equals `name` without regard to case, first in name
// order; empty when there is none.
std::string findNoCase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        if (equalsNoCase(e->d_name, name)) matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (matches.empty()) return {};
    // readdir gives no fixed order; sorting makes the choice between `Mail` and `MAIL` repeatable:
    // `MAIL` wins by byte value.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Resolves every component but the last; returns the directory prefix (possibly empty or "/")
// and leaves the last component in `last`.
std::string resolveDirectoryPart(const std::string& host, std::string& last) {
    std::size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? std::string{} : host.substr(0, slash + 1);
    last = slash == std::string::npos ? host : host.substr(slash + 1);
    if (dir.empty() || dir == "/" || exists(dir)) return dir;
    // Walk the directory part component by component.
    std::string resolved = dir[0] == '/' ? "/" : "";
    std::size_t pos = dir[0] == '/' ? 1 : 0;
    while (pos < dir.size()) {
        std::size_t next = dir.find('/', pos);
        std::string part = dir.substr(pos, next - pos);
        pos = next == std::string::npos ? dir.size() : next + 1;
        if (part.empty()) continue;
        std::string exact = joinPath(resolved, part);
        // A component without any match stays as written and the walk goes on. For `/Data/Out/x`
        // with `/data/OUT` on disk, `resolved` goes from `/` to `/data/` to `/data/OUT/`, and
        // `last` is `x`.
        if (part != "." && part != ".." && !exists(exact)) {
            std::string found = findNoCase(resolved, part);
            if (!found.empty()) exact = joinPath(resolved, found);
        }
        resolved = exact + "/";
    }
    return resolved;
}

} // namespace

std::string hostForm(std::string_view dosPath) {
    std::string path(dosPath);
    // `C:\mail` becomes `/mail`; `C:mail` and a bare `C:` are anchored at the root as well, giving
    // `/mail` and `/`, since no current directory is kept per drive.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        path = path.substr(2);
        if (path.empty() || (path[0] != '\\' && path[0] != '/')) path = "/" + path;
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string directoryHostForm(std::string_view prefix) {
    std::string host = hostForm(prefix);
    return host.empty() ? std::string(".") : host;
}

namespace {

// The existing entry `host` names, its components matched without regard to case; when there is
// none, nothing, or with `orNew` the name to create: the directory part resolved and the last
// component as given. Each directory is searched at most once.
std::optional<std::string> resolveHost(const std::string& host, bool orNew) {
    if (host.empty()) return orNew ? std::optional<std::string>(host) : std::nullopt;
    if (exists(host)) return host;
    std::string last;
    std::string dir = resolveDirectoryPart(host, last);
    // The path ended in a separator, so the directory itself is what was asked for.
    if (last.empty()) return orNew || exists(dir) ? std::optional<std::string>(dir) : std::nullopt;
    std::string exact = dir + last;
    // The first check may have failed only because of the directory part, so the name as written
    // gets another try before the search and wins over other spellings.
    if (exists(exact)) return exact;
    std::string found = findNoCase(dir, last);
    if (!found.empty()) return dir + found;
    return orNew ? std::optional<std::string>(exact) : std::nullopt;
}

} // namespace

std::optional<std::string> resolveExisting(std::string_view dosPath) {
    return resolveHost(hostForm(dosPath), false);
}

std::string resolveForCreate(std::string_view dosPath) {
    // With `orNew` set, every return of resolveHost carries a value, so the dereference needs no
    // check.
    return *resolveHost(hostForm(dosPath), true);
}

std::string absoluteHostPath(std::string_view dosPath, int& error) {
    error = 0;
    std::string path = resolveForCreate(dosPath);
    if (!path.empty() && path[0] == '/') return path;
    // Only a relative result needs the current directory, so an absolute path succeeds even when
    // that cannot be read.
    if ((error = checkFault(FaultOp::CurrentDir, dosPath)) != 0) return {};
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) {
        error = errno;
        return {};
    }
    while (path.rfind("./", 0) == 0)
        path.erase(0, 2);
    return joinPath(buffer, path);
}

namespace {
std::string folded(std::string_view name) {
    std::string f(name);
    for (char& c : f)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
}
} // namespace

NameResolver::Entries& NameResolver::entriesOf(const std::string& dir) {
    auto [it, fresh] = directories_.try_emplace(dir);
    // A directory that cannot be opened keeps its empty entry and is not tried again; its names
    // then resolve as given.
    if (fresh) {
        if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                // The first match in name order counts, as for a single lookup.
                std::string& real = it->second[folded(e->d_name)];
                if (real.empty() || e->d_name < real) real = e->d_name;
            }
            ::closedir(d);
        }
    }
    return it->second;
}

std::string NameResolver::resolveForCreate(std::string_view dosPath) {
    std::string host = hostForm(dosPath);
    if (host.empty() || exists(host)) return host;
    std::string last;
    std::string dir = resolveDirectoryPart(host, last);
    if (last.empty() || exists(dir + last)) return dir + last;
    const Entries& entries = entriesOf(dir);
    auto found = entries.find(folded(last));
    return dir + (found == entries.end() ? last : found->second);
}

// The directory is looked up by its text, so `hostPath` has to be spelled as resolveForCreate
// returned it; another spelling of the same directory would miss that list.
void NameResolver::created(const std::string& hostPath) {
    std::size_t slash = hostPath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string{} : hostPath.substr(0, slash + 1);
    auto it = directories_.find(dir);
    if (it == directories_.end()) return; // listed afresh when first needed
    std::string name = hostPath.substr(dir.size());
    std::string& real = it->second[folded(name)];
    if (real.empty() || name < real) real = name;
}

bool hostEntryExists(const std::string& hostPath) {
    return exists(hostPath);
}

bool hostEntryExistsNoCase(const std::string& hostPath) {
    if (exists(hostPath)) return true;
    std::size_t slash = hostPath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string{} : hostPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    return !name.empty() && !findNoCase(dir, name).empty();
}

std::string_view baseName(std::string_view path) {
    std::size_t pos = path.find_last_of("\\/");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string describeDirectory(const std::string& prefix) {
    int error = 0;
    std::string host = absoluteHostPath(prefix.empty() ? "." : prefix, error);
    if (error != 0) host = "(" + std::string(std::strerror(error)) + ")";
    return (prefix.empty() ? std::string("(the current directory)") : prefix) + " -> " + host;
}

} // namespace platform

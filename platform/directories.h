// Directories: making them (for the tools that build a system from a description), and the
// rules for a configured directory put in front of file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Creates the directory the DOS-style path names, with any missing parents. Existing
// directories are found without regard to case, as every other path is; an existing directory
// is fine. Returns 0 or errno.
int makeDirectory(std::string_view dosPath);

// A directory is used as a prefix put in front of file names. One written the way Linux
// programs are configured, without a trailing separator ("/srv/ftn/outb"), would run into the
// names ("outb00fa0014.CUT" in the parent directory), so when `path` names an existing directory
// and room is left below `limit` it gets its separator: a backslash when the path is written
// with backslashes only, else '/'.
void completeDirectoryPrefix(std::string& path, std::size_t limit);
// Why the directory prefix `prefix` cannot be searched even though its search may have found
// nothing wrong: a nonempty prefix without a trailing separator names no directory (one that
// does got its separator from completeDirectoryPrefix). ENAMETOOLONG when it names a directory
// that had no room left for it, ENOTDIR when it names a file, ENOENT otherwise; 0 for an empty
// prefix or one that ends with a separator.
int unsearchablePrefixError(const std::string& prefix);

} // namespace platform

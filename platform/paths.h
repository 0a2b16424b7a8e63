// DOS-style paths on a Linux host. Configured directories are plain prefixes that may use '\' or
// '/' and may begin with a drive letter; names are looked up without regard to case, as on DOS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The path with both separators turned to '/' and a leading drive letter ("C:") to the root.
std::string hostForm(std::string_view dosPath);

// The existing file or directory the path names, each component matched case-insensitively
// when it does not exist exactly (first match in name order). Empty when there is none.
std::optional<std::string> resolveExisting(std::string_view dosPath);

// Where a file of this name lives or is to be created: the existing entry when there is one,
// else the directory part resolved case-insensitively and the last component exactly as given.
std::string resolveForCreate(std::string_view dosPath);

// The host path handed to another program (the mailer, the archiver): resolved as above and made
// absolute against the current directory, with '/' separators. Empty with `error` set when the
// current directory cannot be found out (it was removed, or its name is too long): a relative
// path would send the other program to the wrong place.
std::string absoluteHostPath(std::string_view dosPath, int& error);

// The last component of a path (after the last '\' or '/').
std::string_view baseName(std::string_view path);

} // namespace platform

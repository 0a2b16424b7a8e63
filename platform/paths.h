// DOS-style paths on a Linux host. Configured directories are plain prefixes that may use '\' or
// '/' and may begin with a drive letter; names are looked up without regard to case, as on DOS.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// The path with both separators turned to '/' and a leading drive letter ("C:") to the root.
std::string hostForm(std::string_view dosPath);
// The host form of a configured directory prefix, "." for the empty one (the current directory).
std::string directoryHostForm(std::string_view prefix);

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

// A configured directory prefix as the sysop sees it on the host, for the check modes: "dir ->
// /abs/dir/" ("(the current directory)" for an empty prefix), the host side "(error text)"
// when it cannot be found out.
std::string describeDirectory(const std::string& prefix);

// True when the host path (separators '/' only, taken as it stands) names an existing entry,
// its last component compared without regard to case.
bool hostEntryExistsNoCase(const std::string& hostPath);
// True when the host path names an existing entry under exactly that name (for a caller that
// already knows which names exist in other cases).
bool hostEntryExists(const std::string& hostPath);

// Resolves many names as resolveForCreate does, reading each directory at most once: a name
// that does not exist exactly is looked up in the directory's entries, listed on first use and
// kept without regard to case. For a run that opens thousands of files in one directory.
class NameResolver {
  public:
    std::string resolveForCreate(std::string_view dosPath);
    // A file created under `hostPath` since its directory was listed.
    void created(const std::string& hostPath);

  private:
    using Entries = std::unordered_map<std::string, std::string>; // folded name -> real name
    Entries& entriesOf(const std::string& dir);
    std::unordered_map<std::string, Entries> directories_;
};

// The last component of a path (after the last '\' or '/').
std::string_view baseName(std::string_view path);

} // namespace platform

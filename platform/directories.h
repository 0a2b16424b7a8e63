// Making directories (for the tools that build a system from a description).
#pragma once

#include <string_view>

namespace platform {

// Creates the directory the DOS-style path names, with any missing parents. Existing
// directories are found without regard to case, as every other path is; an existing directory
// is fine. Returns 0 or errno.
int makeDirectory(std::string_view dosPath);

} // namespace platform

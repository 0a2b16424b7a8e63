// `tidewwiv create DIR DESCRIPTION`: builds a WWIV installation in DIR from a description.
#pragma once

#include "platform/console.h"
#include "tools/tidewwiv/wwivdesc.h"

#include <string>
#include <vector>

namespace tidewwiv {

// Where a directory of CONFIG.DAT lies for a BBS whose main directory is `dir`: a relative
// prefix below `dir`, an absolute one as it stands.
std::string underBbs(const std::string& dir, const std::string& prefix);

// The files an installation in `dir` consists of: CONFIG.DAT, then the data directory's files.
std::vector<std::string> installationFiles(const std::string& dir,
                                           const WwivDescription& description);

// Writes CONFIG.DAT into `dir`, makes its message, data and temporary directories, and writes
// STATUS.DAT, SUBS.DAT, USER.LST, DIRS.DAT and BBSDATA.NET into the data directory. User numbers
// that the description leaves out get deleted records. Files that exist are replaced (the
// command refuses an existing installation before it calls this). Returns an exit status.
int createInstallation(const std::string& dir, const WwivDescription& description,
                       platform::Console& console);

int runCreate(const std::vector<std::string>& args, platform::Console& console);

} // namespace tidewwiv

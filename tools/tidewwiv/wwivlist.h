// `tidewwiv list DIR`: the WWIV installation in DIR in readable form.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace tidewwiv {

// Lists CONFIG.DAT of `dir` and the system files behind its data directory on standard output.
// Returns EXIT_ERROR when CONFIG.DAT or a file the gateway needs cannot be read.
int listInstallation(const std::string& dir, platform::Console& console);

int runList(const std::vector<std::string>& args, platform::Console& console);

} // namespace tidewwiv

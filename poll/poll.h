// beckon: creates empty flow files so that the mailer polls or holds nodes.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace poll {

// One run of the poll utility; returns the exit status.
int runBeckon(const std::vector<std::string>& args, platform::Console& console);

} // namespace poll

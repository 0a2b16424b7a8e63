#include "poll/poll.h"

namespace poll {

int runBeckon(const std::vector<std::string>&, platform::Console&) { return 1; }

} // namespace poll

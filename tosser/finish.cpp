#include "tosser/finish.h"

#include "tosser/tosser.h"

namespace tosser {

void finishOutbound(Tosser&) {}
int runExternal(const std::string&, bool) { return 0; }

} // namespace tosser

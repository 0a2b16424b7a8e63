#include "tosser/distribute.h"

#include "tosser/tosser.h"

namespace tosser {

void updateSeenBy(Tosser&) {}
void distributeEchomail(Tosser&, const std::string&) {}

} // namespace tosser

#include "tosser/areafix.h"

#include "tosser/tosser.h"

namespace tosser {

void processAreafixRequest(Tosser&, std::string&) {}

} // namespace tosser

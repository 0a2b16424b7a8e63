#include "tosser/areas.h"

#include "tosser/tosser.h"

namespace tosser {

void loadAreaTable(Tosser& t) { t.config.myAddress = {-1, -1}; }
void saveAreaTable(Tosser&) {}
void dumpAreaTable(Tosser&) {}

} // namespace tosser

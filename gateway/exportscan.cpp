// Until posts are read back, the export writes nothing.
#include "gateway/exportscan.h"

#include "gateway/gateway.h"

namespace gateway {

void exportSub(Gateway&, int) {}

} // namespace gateway

// The gateway run.
#include "gateway/run.h"

#include "gateway/gateway.h"

namespace gateway {

int runGateway(const std::vector<std::string>&, platform::Console& console) {
    Gateway g(console);
    return g.runStatus;
}

} // namespace gateway

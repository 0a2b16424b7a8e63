// A FidoNet node the gateway serves (a USER line of the configuration).
#pragma once

#include <cstdint>
#include <string>

namespace gateway {

// A FidoNet node the gateway serves, and the WWIV user its mail is posted as.
struct NodeUser {
    std::int16_t userNumber = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::string packetExt; // with its leading period, e.g. ".PKT"
    std::string nodeText;  // the address as written on the USER line
};

} // namespace gateway

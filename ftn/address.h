// FidoNet node addresses: net and node, two signed 16-bit numbers printed "%d/%d".
#pragma once

#include <cstdint>

namespace ftn {

// A node of -1 stands for every node of the net in the tosser's tables.
constexpr std::int16_t NODE_ALL = -1;

struct NodeAddress {
    std::int16_t net = 0;
    std::int16_t node = 0;
    friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

// Orders by net, then node, both signed.
inline bool addressLess(const NodeAddress& a, const NodeAddress& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
}

} // namespace ftn

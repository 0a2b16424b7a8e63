// FidoNet node addresses: net and node, two signed 16-bit numbers printed "%d/%d", and the
// readers of their text forms that the configuration files and message kludges share.
//
// Every reader takes its numbers with ftn::decimalPrefix and keeps their low 16 bits. Each
// caller keeps its own rule for where a token ends (a space, a blank, a line end); the readers
// see one token, or the start of an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// What readNetNode returns when the text has no "/" (the configuration says "Expecting slash").
constexpr std::size_t NO_SLASH = std::string_view::npos;

// Reads net/node at the start of `text`: the net is the leading number, the node the number
// after the first "/". Without a "/" only the net is set (the node keeps its value) and NO_SLASH
// is returned; otherwise the position just after the "/", where the caller's further reading
// of the argument starts.
std::size_t readNetNode(std::string_view text, NodeAddress& address);

// Reads an address as sysops copy it from a mailer's configuration, a nodelist or a hub's mail:
// "zone:net/node.point@domain", the zone, point and domain each optional. The net and node are
// read as readNetNode reads them (the node's number ends at the "." or "@"), after a leading
// "zone:" that is taken off and stored in `zone` (0 when the text names none). Returns what
// readNetNode returns, as a position in `text`.
std::size_t readAddress(std::string_view text, NodeAddress& address, std::int16_t& zone);

// The zone of a leading "zone:" (blanks, a number, a colon) and the length of that prefix;
// length 0 and zone 0 when the text does not begin with one.
struct ZonePrefix {
    std::int16_t zone = 0;
    std::size_t length = 0;
};
ZonePrefix readZonePrefix(std::string_view text);

// The state an address list carries from one token to the next: a bare node number belongs to
// the net (and zone) of the last token that named one (0 before any). `tokenZone` is the zone
// the last token itself named ("2:250/1"), 0 when it named none, so that a reader can report a
// zone that is not its own once per token.
struct AddressListContext {
    std::int16_t net = 0;
    std::int16_t zone = 0;
    std::int16_t tokenZone = 0;
};

// Whether "net/ALL" (every node of the net, NODE_ALL) is one of a list's forms.
enum class ListForms { NODES, NODES_OR_ALL };

// One token of an address list: "net/node" (which sets the context's net), "net/ALL" when
// `forms` allows it (ALL in any case, its three letters only), or a bare node number in the
// context's net. A "zone:" before the net is taken off into the context (readAddress), and a
// ".point" or "@domain" after the node ends the node's number.
NodeAddress decodeListAddress(std::string_view token, AddressListContext& context, ListForms forms);

} // namespace ftn

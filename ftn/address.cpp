// Node addresses: the net/node readers, the address-list decoding with its net carried over, and
// the "%d/%d" printing.
#include "ftn/address.h"

#include "ftn/numbers.h"
#include "ftn/textline.h"

namespace ftn {

std::size_t readNetNode(std::string_view text, NodeAddress& address) {
    address.net = low16(decimalPrefix(text));
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return NO_SLASH;
    address.node = low16(decimalPrefix(text.substr(slash + 1)));
    return slash + 1;
}

ZonePrefix readZonePrefix(std::string_view text) {
    std::size_t pos = 0;
    std::int32_t zone = 0;
    // Only digits (a "%d") before the colon make a zone; "C:" or a bare ":" do not.
    if (!scanDecimal(text, pos, zone) || pos >= text.size() || text[pos] != ':') return {};
    return {low16(zone), pos + 1};
}

std::size_t readAddress(std::string_view text, NodeAddress& address, std::int16_t& zone) {
    ZonePrefix prefix = readZonePrefix(text);
    zone = prefix.zone;
    std::size_t rest = readNetNode(text.substr(prefix.length), address);
    // NO_SLASH is the largest size_t, so adding the prefix length would wrap it. For "2:250/1" the
    // result is 2 + 4 = 6.
    return rest == NO_SLASH ? NO_SLASH : prefix.length + rest;
}

NodeAddress decodeListAddress(std::string_view token, AddressListContext& context,
                              ListForms forms) {
    ZonePrefix prefix = readZonePrefix(token);
    context.tokenZone = prefix.zone;
    if (prefix.length > 0) {
        context.zone = prefix.zone;
        token.remove_prefix(prefix.length);
    }
    std::size_t slash = token.find('/');
    if (slash == std::string_view::npos) return {context.net, low16(decimalPrefix(token))};
    // Stored before the node is read, so that after "104/1" a bare "201" means 104/201.
    context.net = low16(decimalPrefix(token));
    std::string_view node = token.substr(slash + 1);
    if (forms == ListForms::NODES_OR_ALL && startsWithKeyword(node, "ALL"))
        return {context.net, NODE_ALL};
    return {context.net, low16(decimalPrefix(node))};
}

} // namespace ftn

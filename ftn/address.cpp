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

NodeAddress decodeListAddress(std::string_view token, AddressListContext& context, ListForms forms) {
    std::size_t slash = token.find('/');
    if (slash == std::string_view::npos) return {context.net, low16(decimalPrefix(token))};
    context.net = low16(decimalPrefix(token));
    std::string_view node = token.substr(slash + 1);
    if (forms == ListForms::NODES_OR_ALL && startsWithKeyword(node, "ALL"))
        return {context.net, NODE_ALL};
    return {context.net, low16(decimalPrefix(node))};
}

} // namespace ftn

// The address readers shared by the configuration files and the SEEN-BY and PATH kludges.
#include "ftn/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftn::NodeAddress;

// The returned offset is the character just past the first "/", so the caller can go on from there
// to look for what follows the address.
TEST(ReadNetNode, NetNodeAndWhereTheRestStarts) {
    // Each number stops at the first character that cannot belong to it, and a side without digits
    // reads as 0. In " 104 / 7x" the slash is at index 5, so the rest starts at 6 and the "x" ends
    // the node. 70000 keeps 70000 - 65536 = 4464, while 5000000000 first saturates to 2147483647,
    // whose low 16 bits are ffff, or -1.
    const struct {
        std::string_view text;
        NodeAddress expected;
        std::size_t rest;
    } cases[] = {
        {"104/1", {104, 1}, 4},
        {"104/1 secret", {104, 1}, 4},
        {" 104 / 7x", {104, 7}, 6},
        {"-1/-2", {-1, -2}, 3},
        {"/5", {0, 5}, 1},
        {"104/", {104, 0}, 4},
        {"x/y", {0, 0}, 2},
        {"70000/65537", {4464, 1}, 6}, // low 16 bits
        {"5000000000/1", {-1, 1}, 11}, // saturates, then the low 16 bits
        {"104/1/2", {104, 1}, 4},      // the first "/" counts
    };
    for (const auto& c : cases) {
        // Starting from 9/9 shows that an expected 0 was really written and is not a leftover.
        NodeAddress address{9, 9};
        EXPECT_EQ(ftn::readNetNode(c.text, address), c.rest) << c.text;
        EXPECT_EQ(address, c.expected) << c.text;
    }
}

TEST(ReadNetNode, WithoutSlashOnlyTheNetIsRead) {
    // The same address goes through both calls. Without a slash the net is still stored, even as 0
    // for empty text, but the node keeps its old 9, so a caller has to check for NO_SLASH before
    // using the node.
    NodeAddress address{9, 9};
    EXPECT_EQ(ftn::readNetNode("104 1", address), ftn::NO_SLASH);
    EXPECT_EQ(address, (NodeAddress{104, 9}));
    EXPECT_EQ(ftn::readNetNode("", address), ftn::NO_SLASH);
    EXPECT_EQ(address, (NodeAddress{0, 9}));
}

// Addresses as sysops copy them: a zone, a point and a domain around net/node.
TEST(ReadAddress, ZonePointAndDomainFormsReadAsNetNode) {
    // The offset counts from the start of the whole text, zone included: in "2:250/10" the slash
    // is at index 5, so the rest starts at 6. A point or domain does not change the node, as its
    // number ends at "." or "@". In ":250/10" no digits stand before the colon, so the net read
    // stops there and gives 0.
    const struct {
        std::string_view text;
        NodeAddress expected;
        std::int16_t zone;
        std::size_t rest;
    } cases[] = {
        {"250/10", {250, 10}, 0, 4},
        {"2:250/10", {250, 10}, 2, 6},
        {" 2:250/10 secret", {250, 10}, 2, 7},
        {"250/10.3", {250, 10}, 0, 4},
        {"2:250/10.3@fidonet", {250, 10}, 2, 6},
        {"250/10@fidonet", {250, 10}, 0, 4},
        {"21:1/100", {1, 100}, 21, 5},
        {":250/10", {0, 10}, 0, 5}, // no zone number: read as before
        {"x:250/10", {0, 10}, 0, 6},
    };
    for (const auto& c : cases) {
        NodeAddress address{9, 9};
        // 99 is a zone that no row expects, so a 0 shows that the reader clears the zone when the
        // text names none.
        std::int16_t zone = 99;
        EXPECT_EQ(ftn::readAddress(c.text, address, zone), c.rest) << c.text;
        EXPECT_EQ(address, c.expected) << c.text;
        EXPECT_EQ(zone, c.zone) << c.text;
    }
    // A missing slash does not undo what was read before it: zone 2 and net 250 are stored and the
    // node stays 9.
    NodeAddress address{9, 9};
    std::int16_t zone = 0;
    EXPECT_EQ(ftn::readAddress("2:250", address, zone), ftn::NO_SLASH);
    EXPECT_EQ(address, (NodeAddress{250, 9}));
    EXPECT_EQ(zone, 2);
}

TEST(DecodeListAddress, ZonesAreTakenOffAndRemembered) {
    // One context serves every call below, so their order matters: each token can lean on the net
    // and zone left by those before it. The zone lasts until another token names one, while
    // tokenZone describes the latest token alone and falls back to 0.
    ftn::AddressListContext context;
    using ftn::ListForms;
    EXPECT_EQ(ftn::decodeListAddress("2:250/20", context, ListForms::NODES),
              (NodeAddress{250, 20}));
    EXPECT_EQ(context.tokenZone, 2);
    EXPECT_EQ(ftn::decodeListAddress("21", context, ListForms::NODES), (NodeAddress{250, 21}));
    EXPECT_EQ(context.tokenZone, 0);
    EXPECT_EQ(context.zone, 2);
    EXPECT_EQ(ftn::decodeListAddress("3:251/ALL@net", context, ListForms::NODES_OR_ALL),
              (NodeAddress{251, ftn::NODE_ALL}));
    EXPECT_EQ(context.tokenZone, 3);
    EXPECT_EQ(ftn::decodeListAddress("252/5.7", context, ListForms::NODES), (NodeAddress{252, 5}));
    EXPECT_EQ(context.tokenZone, 0);
    EXPECT_EQ(context.zone, 3);
}

TEST(DecodeListAddress, TokensInTurn) {
    using ftn::ListForms;
    // A token with a slash sets the net for the bare nodes after it, so "/5" moves the net to 0
    // and "x" then reads as 0/0. Where ALL is allowed, its three letters match in either case and
    // may have more text behind them, but "AL" is too short and reads as node 0.
    const struct {
        const char* name;
        ListForms forms;
        std::vector<std::string> tokens;
        std::vector<NodeAddress> expected;
    } cases[] = {
        {"bare nodes follow the last net",
         ListForms::NODES,
         {"7", "104/1", "2", "3", "105/9", "4"},
         {{0, 7}, {104, 1}, {104, 2}, {104, 3}, {105, 9}, {105, 4}}},
        {"ALL where allowed",
         ListForms::NODES_OR_ALL,
         {"104/ALL", "3", "105/all", "106/Allx", "107/AL"},
         {{104, ftn::NODE_ALL}, {104, 3}, {105, ftn::NODE_ALL}, {106, ftn::NODE_ALL}, {107, 0}}},
        {"ALL is a number elsewhere", ListForms::NODES, {"104/ALL", "3"}, {{104, 0}, {104, 3}}},
        {"odd tokens",
         ListForms::NODES_OR_ALL,
         {"/5", "x", "-3/-4", "9"},
         {{0, 5}, {0, 0}, {-3, -4}, {-3, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for each case starts with net 0, which is why a leading "7" gives 0/7.
        ftn::AddressListContext context;
        std::vector<NodeAddress> got;
        for (const auto& token : c.tokens)
            got.push_back(ftn::decodeListAddress(token, context, c.forms));
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace

// The address readers shared by the configuration files and the SEEN-BY and PATH kludges.
#include "ftn/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftn::NodeAddress;

TEST(ReadNetNode, NetNodeAndWhereTheRestStarts) {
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
        {"70000/65537", {4464, 1}, 6},           // low 16 bits
        {"5000000000/1", {-1, 1}, 11},           // saturates, then the low 16 bits
        {"104/1/2", {104, 1}, 4},                // the first "/" counts
    };
    for (const auto& c : cases) {
        NodeAddress address{9, 9};
        EXPECT_EQ(ftn::readNetNode(c.text, address), c.rest) << c.text;
        EXPECT_EQ(address, c.expected) << c.text;
    }
}

TEST(ReadNetNode, WithoutSlashOnlyTheNetIsRead) {
    NodeAddress address{9, 9};
    EXPECT_EQ(ftn::readNetNode("104 1", address), ftn::NO_SLASH);
    EXPECT_EQ(address, (NodeAddress{104, 9}));
    EXPECT_EQ(ftn::readNetNode("", address), ftn::NO_SLASH);
    EXPECT_EQ(address, (NodeAddress{0, 9}));
}

TEST(DecodeListAddress, TokensInTurn) {
    using ftn::ListForms;
    const struct {
        const char* name;
        ListForms forms;
        std::vector<std::string> tokens;
        std::vector<NodeAddress> expected;
    } cases[] = {
        {"bare nodes follow the last net", ListForms::NODES,
         {"7", "104/1", "2", "3", "105/9", "4"},
         {{0, 7}, {104, 1}, {104, 2}, {104, 3}, {105, 9}, {105, 4}}},
        {"ALL where allowed", ListForms::NODES_OR_ALL,
         {"104/ALL", "3", "105/all", "106/Allx", "107/AL"},
         {{104, ftn::NODE_ALL}, {104, 3}, {105, ftn::NODE_ALL}, {106, ftn::NODE_ALL}, {107, 0}}},
        {"ALL is a number elsewhere", ListForms::NODES, {"104/ALL", "3"}, {{104, 0}, {104, 3}}},
        {"odd tokens", ListForms::NODES_OR_ALL, {"/5", "x", "-3/-4", "9"},
         {{0, 5}, {0, 0}, {-3, -4}, {-3, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ftn::AddressListContext context;
        std::vector<NodeAddress> got;
        for (const auto& token : c.tokens) got.push_back(ftn::decodeListAddress(token, context, c.forms));
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace

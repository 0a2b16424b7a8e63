// Packet passwords of inbound packets: which packets pass, and the message naming the node of
// one that does not.
#include "ftn/packet.h"
#include "platform/console.h"
#include "tosser/inbound.h"
#include "tosser/tosser.h"

#include <gtest/gtest.h>

namespace {

// Net and node must both match for a password to be required, so 105/2 and 104/3 pass with
// whatever they carry. "secrets" shows that the whole text is compared, not just the part up to
// the length of the expected one.
TEST(PacketPassword, OnlyANodeWithAPasswordMustCarryItInAnyCase) {
    struct Case {
        const char* name;
        std::int16_t net, node;
        const char* carried;
        bool passes;
        const char* message;
    } cases[] = {
        {"right", 104, 2, "secret", true, ""},
        {"other case", 104, 2, "SeCReT", true, ""},
        {"missing", 104, 2, "", false,
         "packet in\\a.PKT from 104/2: no packet password; not tossed\n"},
        {"wrong", 104, 2, "secrets", false,
         "packet in\\a.PKT from 104/2: wrong packet password; not tossed\n"},
        {"node without one", 104, 3, "whatever", true, ""},
        {"same node, other net", 105, 2, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CapturingConsole console;
        tosser::Tosser t{console};
        // The one entry of the table; each case gets a new run state, so no message or status
        // carries over.
        t.config.packetPasswordTable.push_back({104, 2, "secret"});
        ftn::PacketHeader header;
        header.origNet = c.net;
        header.origNode = c.node;
        ftn::setPacketPassword(header, c.carried);
        EXPECT_EQ(tosser::packetPasswordMatches(t, header, "in\\a.PKT"), c.passes);
        EXPECT_EQ(console.err, c.message);
        EXPECT_EQ(console.out, "");
        // Refusing a packet is reported on the error stream, but this check itself does not change
        // the exit status.
        EXPECT_EQ(t.exitStatus, tosser::EXIT_OK);
    }
}

} // namespace

// QUAYMARK.IMP: the posts imported from each node are known across runs, a torn line is dropped,
// lines whose post has left the sub go at the end of the run, and a failed write stops the post.
#include "gateway/nodeposts.h"

#include "tests/gateway/gatewayfixture.h"

#include <cerrno>

namespace {

using gatewayfixture::GatewayTest;

wwiv::WwivPostHeader postOf(std::uint32_t serial, std::uint32_t time) {
    wwiv::WwivPostHeader post;
    post.setSerial(serial);
    post.setPostedTime(time);
    return post;
}

class NodePostsTest : public GatewayTest {};

TEST_F(NodePostsTest, RecordedPostsAreKnownInTheNextRunByUserSubSerialAndTime) {
    // A line torn by a kill ends the file.
    write("QUAYMARK.IMP", "2 FIDO 40 1000\r\n2 FIDO 4");
    ASSERT_TRUE(gateway::recordNodePost(g, 2, "fido", 41, 1001, 0));
    gateway::saveNodePosts(g);
    EXPECT_EQ(console.err, "");
    // The torn line is gone, the new one is there.
    EXPECT_EQ(file("QUAYMARK.IMP"), "2 FIDO 40 1000\r\n2 FIDO 41 1001\r\n");

    gateway::Gateway next(console);
    EXPECT_TRUE(gateway::isNodePost(next, 2, "FIDO", postOf(40, 1000)));
    EXPECT_TRUE(gateway::isNodePost(next, 2, "Fido", postOf(41, 1001)));
    EXPECT_FALSE(gateway::isNodePost(next, 3, "FIDO", postOf(41, 1001))); // another node's user
    EXPECT_FALSE(gateway::isNodePost(next, 2, "GENERAL", postOf(41, 1001)));
    EXPECT_FALSE(gateway::isNodePost(next, 2, "FIDO", postOf(41, 1002))); // another post
}

TEST_F(NodePostsTest, LinesWhosePostLeftTheSubAreDroppedOnce) {
    write("QUAYMARK.IMP", "2 FIDO 40 1000\r\n2 FIDO 41 1001\r\n2 GENERAL 40 1000\r\n");
    wwiv::SubIndex sub;
    sub.fileName = "FIDO";
    sub.postCount = 1;
    sub.posts[1] = postOf(41, 1001);
    gateway::forgetGonePosts(g, sub);
    // The sub is checked once a run: a post made later in the run keeps its line.
    ASSERT_TRUE(gateway::recordNodePost(g, 2, "FIDO", 42, 1002, 0));
    gateway::forgetGonePosts(g, sub);
    gateway::saveNodePosts(g);
    EXPECT_EQ(file("QUAYMARK.IMP"), "2 FIDO 41 1001\r\n2 FIDO 42 1002\r\n2 GENERAL 40 1000\r\n");
    EXPECT_FALSE(testsupport::exists(dir.file("QUAYMARK.$$$")));
}

TEST_F(NodePostsTest, ALineThatCannotBeWrittenRefusesThePost) {
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, "QUAYMARK.IMP", -1});
    EXPECT_FALSE(gateway::recordNodePost(g, 2, "FIDO", 41, 1001, 0));
    EXPECT_EQ(g.runStatus, gateway::STATUS_SPACE);
    EXPECT_EQ(console.err, "error writing QUAYMARK.IMP. errno=28 (No space left on device)\n");
    EXPECT_FALSE(gateway::isNodePost(g, 2, "FIDO", postOf(41, 1001)));
}

// A rewrite that fails is said, and the old file stays: it only keeps lines that name no post.
TEST_F(NodePostsTest, ARewriteThatFailsKeepsTheOldFile) {
    write("QUAYMARK.IMP", "2 FIDO 40 1000\r\n");
    wwiv::SubIndex sub;
    sub.fileName = "FIDO";
    gateway::forgetGonePosts(g, sub);
    platform::injectFault({platform::FaultOp::Write, 1, ENOSPC, "QUAYMARK.$$$", -1});
    gateway::saveNodePosts(g);
    EXPECT_EQ(console.err, "error writing QUAYMARK.IMP. errno=28 (No space left on device)\n");
    EXPECT_EQ(file("QUAYMARK.IMP"), "2 FIDO 40 1000\r\n");
    EXPECT_FALSE(testsupport::exists(dir.file("QUAYMARK.$$$")));
}

} // namespace

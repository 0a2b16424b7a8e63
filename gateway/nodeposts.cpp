// Reading, extending and pruning QUAYMARK.IMP, the record of the posts imported from each node.
#include "gateway/nodeposts.h"

#include "gateway/gateway.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/names.h"

#include <cerrno>
#include <charconv>

namespace gateway {
namespace {

std::string folded(const std::string& subFile) {
    return platform::upperCase(subFile);
}

// One line "user subfile serial time"; false for anything else (a line torn by a kill).
bool parseLine(std::string_view line, NodePosts::Key& key) {
    std::string_view fields[4];
    for (std::string_view& field : fields) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) return false;
        line.remove_prefix(start);
        std::size_t end = line.find(' ');
        field = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    if (line.find_first_not_of(' ') != std::string_view::npos) return false;
    auto number = [](std::string_view text, auto& value) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    int user = 0;
    std::uint32_t serial = 0, time = 0;
    if (!number(fields[0], user) || !number(fields[2], serial) || !number(fields[3], time))
        return false;
    key = {user, folded(std::string(fields[1])), serial, time};
    return true;
}

std::string lineOf(const NodePosts::Key& key) {
    return platform::formatText("%d %s %u %u\r\n", std::get<0>(key), std::get<1>(key).c_str(),
                                static_cast<unsigned>(std::get<2>(key)),
                                static_cast<unsigned>(std::get<3>(key)));
}

// Reads the file once a run. One that cannot be read is said on standard error and taken as
// empty: what it would have held can then come back to its node once, never get lost.
void load(Gateway& g) {
    NodePosts& n = g.nodePosts;
    if (n.loaded) return;
    n.loaded = true;
    std::string bytes;
    int error = 0;
    if (!platform::readWholeFile(NODE_POSTS_NAME, bytes, error)) {
        if (error != ENOENT)
            g.out.printErr("cannot read %s. errno=%d (%s): posts imported earlier may be sent "
                           "back to their nodes\n",
                           NODE_POSTS_NAME, error, platform::errorText(error).c_str());
        return;
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        NodePosts::Key key;
        if (parseLine(std::string_view(bytes).substr(pos, end - pos), key))
            n.posts.insert(key);
        else if (end > pos)
            n.dropped = true; // rewritten without the torn line
        pos = end + 1;
    }
}

void reportWriteError(Gateway& g, int error) {
    g.out.printErr("error writing %s. errno=%d (%s)\n", NODE_POSTS_NAME, error,
                   platform::errorText(error).c_str());
}

} // namespace

bool recordNodePost(Gateway& g, int user, const std::string& subFile, std::uint32_t serial,
                    std::uint32_t postedTime) {
    load(g);
    NodePosts& n = g.nodePosts;
    NodePosts::Key key{user, folded(subFile), serial, postedTime};
    int error = 0;
    if (!n.file.isOpen()) n.file = platform::File::openAppend(NODE_POSTS_NAME, error);
    if (!n.file.isOpen() || !n.file.write(lineOf(key))) {
        reportWriteError(g, n.file.isOpen() ? n.file.error() : error);
        n.file.close();
        g.fail(STATUS_SPACE);
        return false;
    }
    n.posts.insert(std::move(key));
    return true;
}

bool isNodePost(Gateway& g, int user, const std::string& subFile,
                const wwiv::WwivPostHeader& post) {
    load(g);
    return g.nodePosts.posts.count({user, folded(subFile), post.serial(), post.postedTime()}) > 0;
}

void forgetGonePosts(Gateway& g, const wwiv::SubIndex& sub) {
    load(g);
    NodePosts& n = g.nodePosts;
    const std::string name = folded(sub.fileName);
    if (!n.checkedSubs.insert(name).second) return;
    std::set<std::pair<std::uint32_t, std::uint32_t>> present;
    for (int i = 1; i <= sub.postCount; ++i) {
        const wwiv::WwivPostHeader& post = sub.posts[static_cast<std::size_t>(i)];
        present.insert({post.serial(), post.postedTime()});
    }
    for (auto it = n.posts.begin(); it != n.posts.end();) {
        if (std::get<1>(*it) == name && !present.count({std::get<2>(*it), std::get<3>(*it)})) {
            it = n.posts.erase(it);
            n.dropped = true;
        } else {
            ++it;
        }
    }
}

void saveNodePosts(Gateway& g) {
    NodePosts& n = g.nodePosts;
    if (n.file.isOpen() && !n.file.close()) reportWriteError(g, n.file.error());
    if (!n.dropped) return;
    std::string text;
    for (const NodePosts::Key& key : n.posts)
        text += lineOf(key);
    if (int e = platform::writeFileDurably(NODE_POSTS_TEMP_NAME, NODE_POSTS_NAME, text))
        reportWriteError(g, e);
    n.dropped = false;
}

} // namespace gateway

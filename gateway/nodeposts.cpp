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

// Keeps the record of imported posts in two in-memory indexes, one by user, sub, serial and time
// and one by sub and duplicate key, both filled from the file on first use. Recording appends a
// line to the file before it updates the indexes, so a failed write leaves them unchanged.
// Forgetting touches only the indexes and sets a flag, on which the save at the end rewrites the
// file. Sub names are upper-cased on the way in, so lookups ignore case.
std::string folded(const std::string& subFile) {
    return platform::upperCase(subFile);
}

// One line "user subfile serial time [key]"; false for anything else (a line torn by a kill).
bool parseLine(std::string_view line, NodePosts::Key& key, ftn::DupeKey& dupeKey) {
    std::string_view fields[5];
    int count = 0;
    for (std::string_view& field : fields) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        std::size_t end = line.find(' ');
        field = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        ++count;
    }
    // Four fields make a line without a key, five one with it; fewer, or text after the fifth,
    // make it unusable.
    if (count < 4 || line.find_first_not_of(' ') != std::string_view::npos) return false;
    dupeKey = 0;
    if (count == 5) {
        auto [end, error] =
            std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), dupeKey, 16);
        // A key cut by a kill names no message: the line still names its post.
        if (error != std::errc() || end != fields[4].data() + fields[4].size()) dupeKey = 0;
    }
    // Takes a field only when the number fills it whole and fits the type: "12x" stops short and
    // fails, as does an overflow.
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

std::string lineOf(const NodePosts::Key& key, ftn::DupeKey dupeKey) {
    std::string line = platform::formatText(
        "%d %s %u %u", std::get<0>(key), std::get<1>(key).c_str(),
        static_cast<unsigned>(std::get<2>(key)), static_cast<unsigned>(std::get<3>(key)));
    // Padded to 16 digits, so key 255 is written as 00000000000000ff; a zero key leaves four
    // fields, which parseLine reads back as zero.
    if (dupeKey != 0)
        line += platform::formatText(" %016llx", static_cast<unsigned long long>(dupeKey));
    return line + "\r\n";
}

void insert(NodePosts& n, NodePosts::Key key, ftn::DupeKey dupeKey) {
    // Must come before the next line, which moves the key away. Zero keys stay out, so messages
    // without a key never match each other.
    if (dupeKey != 0) n.keys.insert({std::get<1>(key), dupeKey});
    n.posts.emplace(std::move(key), dupeKey);
}

// Reads the file once a run. One that cannot be read is said on standard error and taken as
// empty: what it would have held can then come back to its node once, never get lost.
void load(Gateway& g) {
    NodePosts& n = g.nodePosts;
    if (n.loaded) return;
    // Set before the read, so a failed read is neither retried nor reported again.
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
        // CR and LF each end a line, so CR LF yields an empty one in between, skipped without
        // asking for a rewrite.
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        NodePosts::Key key;
        ftn::DupeKey dupeKey = 0;
        if (parseLine(std::string_view(bytes).substr(pos, end - pos), key, dupeKey))
            insert(n, std::move(key), dupeKey);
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
                    std::uint32_t postedTime, ftn::DupeKey dupeKey) {
    load(g);
    NodePosts& n = g.nodePosts;
    NodePosts::Key key{user, folded(subFile), serial, postedTime};
    int error = 0;
    if (!n.file.isOpen()) n.file = platform::File::openAppend(NODE_POSTS_NAME, error);
    if (!n.file.isOpen() || !n.file.write(lineOf(key, dupeKey))) {
        reportWriteError(g, n.file.isOpen() ? n.file.error() : error);
        n.file.close();
        g.fail(STATUS_SPACE);
        return false;
    }
    insert(n, std::move(key), dupeKey);
    return true;
}

bool postedWithKey(Gateway& g, const std::string& subFile, ftn::DupeKey key) {
    load(g);
    return key != 0 && g.nodePosts.keys.count({folded(subFile), key}) > 0;
}

bool isNodePost(Gateway& g, int user, const std::string& subFile,
                const wwiv::WwivPostHeader& post) {
    load(g);
    // All four parts must match, so the same post asked about for another user gives false.
    return g.nodePosts.posts.count({user, folded(subFile), post.serial(), post.postedTime()}) > 0;
}

void forgetGonePosts(Gateway& g, const wwiv::SubIndex& sub) {
    load(g);
    NodePosts& n = g.nodePosts;
    const std::string name = folded(sub.fileName);
    // A repeat call stops here, so lines recorded after the first check are not tested against the
    // sub again this run.
    if (!n.checkedSubs.insert(name).second) return;
    std::set<std::pair<std::uint32_t, std::uint32_t>> present;
    for (int i = 1; i <= sub.postCount; ++i) {
        const wwiv::WwivPostHeader& post = sub.posts[static_cast<std::size_t>(i)];
        present.insert({post.serial(), post.postedTime()});
    }
    for (auto it = n.posts.begin(); it != n.posts.end();) {
        const NodePosts::Key& key = it->first;
        // The user number plays no part: the sub's lines are checked for every node at once.
        if (std::get<1>(key) == name && !present.count({std::get<2>(key), std::get<3>(key)})) {
            // Erasing through the iterator removes one copy; erasing by value would also take the
            // equal keys of other posts. The find succeeds because insert added this pair along
            // with the post.
            if (it->second != 0) n.keys.erase(n.keys.find({name, it->second}));
            it = n.posts.erase(it);
            n.dropped = true;
        } else {
            ++it;
        }
    }
}

void saveNodePosts(Gateway& g) {
    NodePosts& n = g.nodePosts;
    // Closed before the file is replaced; the lines appended this run are in posts too, so the
    // rewrite keeps them.
    if (n.file.isOpen() && !n.file.close()) reportWriteError(g, n.file.error());
    // With nothing dropped, the appended file stands as it is.
    if (!n.dropped) return;
    std::string text;
    for (const auto& [key, dupeKey] : n.posts)
        text += lineOf(key, dupeKey);
    if (int e = platform::writeFileDurably(NODE_POSTS_TEMP_NAME, NODE_POSTS_NAME, text))
        reportWriteError(g, e);
    n.dropped = false;
}

} // namespace gateway

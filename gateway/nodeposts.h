// The posts the import made from each served node's mail, so that the export never sends a node
// its own messages back, whatever that node's user's last-read pointers say (a pointer the
// import could not raise because local posts still wait below it, a damaged .SUB whose serials
// are random, a USER.LST restored from a backup).
//
// The record lives in QUAYMARK.IMP beside the gateway's configuration, one line per post:
// "user subfile serial time" in decimal, CR LF, and with a duplicate base the message's key in
// hexadecimal behind them: a post that is in its sub and recorded with its key is the commit of
// that message, so an import run again after a kill never posts it twice. The serial and the
// posting time together name one post of the sub (the import gives every post a serial above all of
// the sub's). A line is added before its post is written into the .SUB file, so a run killed in
// between leaves at worst a line that names no post; lines whose post has left the sub are dropped
// when the sub is next read, and the file is then rewritten whole at the end of the run.
#pragma once

#include "ftn/dupes.h"
#include "wwiv/msgbase.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace gateway {

struct Gateway;

constexpr const char* NODE_POSTS_NAME = "QUAYMARK.IMP";
constexpr const char* NODE_POSTS_TEMP_NAME = "QUAYMARK.$$$";

struct NodePosts {
    // user number, sub file name (upper case), serial, posted time
    using Key = std::tuple<int, std::string, std::uint32_t, std::uint32_t>;
    bool loaded = false;
    bool dropped = false;              // lines were dropped: the file is rewritten at the end
    std::map<Key, ftn::DupeKey> posts; // every line of the file and of this run, with its key
    // The keys of the lines, by sub file name (upper case): a key may be there more than once.
    std::multiset<std::pair<std::string, ftn::DupeKey>> keys;
    std::set<std::string> checkedSubs; // subs whose lines were checked against the sub this run
    platform::File file;               // QUAYMARK.IMP, open for appending once a line is added
};

// Records that the post with `serial` and `postedTime` about to be written into sub file
// `subFile` comes from the node of `user`, with the message's duplicate key (0: none). False,
// reported with status 2, when the line could not be written: the post is not stored then.
bool recordNodePost(Gateway& g, int user, const std::string& subFile, std::uint32_t serial,
                    std::uint32_t postedTime, ftn::DupeKey key);

// True when a post of sub file `subFile` recorded with `key` is in the sub (the sub's lines must
// have been checked against it: forgetGonePosts).
bool postedWithKey(Gateway& g, const std::string& subFile, ftn::DupeKey key);

// True when `post` of sub file `subFile` was imported from the node of `user`.
bool isNodePost(Gateway& g, int user, const std::string& subFile, const wwiv::WwivPostHeader& post);

// Drops the lines of the loaded sub that name none of its posts any more (once per sub a run).
void forgetGonePosts(Gateway& g, const wwiv::SubIndex& sub);

// Ends the run's use of the record: closes the file and rewrites it whole when lines were
// dropped. A failure is said on standard error; the old file then stays, which only keeps
// lines that name no post.
void saveNodePosts(Gateway& g);

} // namespace gateway

// The duplicate base: the keys of the echomail messages a program has already taken, so that a
// message that arrives again (by a second link, in a bundle sent twice, in a packet tossed again
// after a kill) is not taken twice. tidemesh and quaymark's import each keep one.
//
// The key of a message is its area tag and its MSGID, or, without a MSGID, its area tag and a
// digest of the names, the subject, the date and the body text (the origin line included). The
// digest leaves out the AREA line, the kludge lines, SEEN-BY and PATH: these differ from link to
// link, and some tossers reorder kludges.
//
// The file holds a fixed number of entries, the newest replacing the oldest, so its size and the
// memory it takes are bounded by the configured count: 16 bytes an entry on the disk, about 24 in
// memory. Its header counts the entries committed; an entry written but not yet counted is not
// part of the base, so an entry reaches the base only at the caller's commit, which the caller
// makes after the output the message produced is on the disk.
#pragma once

#include "ftn/packet.h"
#include "platform/console.h"
#include "platform/files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ftn {

using DupeKey = std::uint64_t;

// The key of an echomail message of `areaTag` (compared without regard to case) with the packed
// header fields of `message` and its raw text (CR line ends, as read from the packet).
DupeKey messageKey(std::string_view areaTag, const PackedMessage& message, std::string_view text);

// A key bound to a place (the sub a gateway posts to): the same message in two places has two.
DupeKey keyInPlace(DupeKey key, std::string_view place);

// The value of the text's MSGID kludge ("^AMSGID: " up to the line end), empty without one.
std::string_view msgidOf(std::string_view text);

constexpr std::uint32_t DUPE_BASE_MIN_ENTRIES = 100;
constexpr std::uint32_t DUPE_BASE_MAX_ENTRIES = 10000000;

// The DUPEBASE keyword of both configuration files: "DUPEBASE <entries> [DROP]". Without it
// (entries 0) there is no base. DROP throws duplicates away instead of keeping them.
struct DupeSetting {
    std::uint32_t entries = 0;
    bool drop = false;
};
// Reads the keyword's argument. False, with `problem` saying what is wrong, for a count outside
// DUPE_BASE_MIN_ENTRIES..DUPE_BASE_MAX_ENTRIES or a word other than DROP.
bool parseDupeSetting(std::string_view argument, DupeSetting& setting, std::string& problem);

class DupeBase {
  public:
    // Opens the base at `path` with room for `capacity` entries, creating it when it does not
    // exist. A file that is damaged (not a base, a bad header, cut short) is started afresh and
    // `warning` says so; a file of another capacity keeps its newest entries and its count. It
    // is read a piece at a time: the memory it takes is that of the table. Returns 0 or the
    // errno of a file that cannot be read or written.
    int open(const std::string& path, std::uint32_t capacity, std::string& warning);
    bool isOpen() const { return file_.isOpen(); }
    const std::string& path() const { return path_; }

    // True when the key is in the base, or was added since the last commit.
    bool contains(DupeKey key) const;
    // Adds a key for the next commit (a key already contained is not added again).
    void add(DupeKey key);
    // Keys added and not yet committed.
    std::size_t pendingCount() const { return pending_.size(); }

    // Writes the pending entries to the file, not yet counted by its header. Returns 0 or errno.
    int writePending();
    // Counts the written entries in the header and syncs the file: from here on they are part of
    // the base. Returns 0 or errno (the entries then stay uncounted).
    int commit();
    // Forgets the pending entries (their output was taken back).
    void discardPending();
    // Entries committed since the base was made (the position of the next entry).
    std::uint64_t committedTotal() const { return total_; }
    std::size_t entryCount() const;
    std::uint32_t capacity() const { return capacity_; }

    int close();

  private:
    void insertKey(DupeKey key);
    void eraseKey(DupeKey key);
    std::size_t probe(DupeKey key) const;
    void indexRing();
    struct Entry {
        std::uint64_t seq;
        DupeKey key;
    };
    int rebuild(std::uint32_t capacity, std::uint64_t total, std::vector<Entry> entries);
    int writeHeader(std::uint64_t total);

    std::string path_;
    platform::File file_;
    std::uint32_t capacity_ = 0;
    std::uint64_t total_ = 0;          // committed entries ever
    std::vector<DupeKey> ring_;        // slot = sequence % capacity; 0 = empty
    std::vector<DupeKey> table_;       // open addressing, linear probing; 0 = empty
    std::vector<DupeKey> pending_;     // added since the last commit, oldest first
    std::uint64_t writtenPending_ = 0; // how many of pending_ are on the file
};

// Opens a program's base as DupeBase::open does, saying on standard error what it found: a base
// started afresh, or "error opening the duplicate base NAME. errno=N (text)". False after the
// error, when the run must not go on without the base the sysop asked for.
bool openDupeBaseSaying(platform::Console& out, DupeBase& base, const char* name,
                        std::uint32_t entries);

} // namespace ftn

// The outbound packet files below the writer: a small cache of open packet files with write
// buffers, so that distributing a message to many nodes does not reopen a file per copy. Each
// file is written through ftn::PacketAppender.
//
// The bytes on disk are exactly those of closing a packet with its end marker and reopening it
// over that marker. A packet that is "closed" here keeps its handle and its buffer; reopening it
// just continues where the marker would be. A flush or an eviction writes the buffer with an end
// marker behind it; a full buffer is written without one (the next bytes follow at once), so a
// file read between flushes may end in a cut-off message, which the next open cuts away.
//
// A file is only written at its append point: an existing packet is continued after its last
// whole message (a cut-off tail from a killed run is cut away), and after a failed write a file
// is not written again until it is reopened and located afresh.
#pragma once

#include "ftn/packet.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tosser {

class PacketFileCache {
public:
    static constexpr std::size_t DEFAULT_MAX_OPEN = 200;
    static constexpr std::size_t BUFFER_LIMIT = 262144;

    explicit PacketFileCache(std::size_t maxOpen = DEFAULT_MAX_OPEN)
        : maxOpen_(maxOpen ? maxOpen : 1) {}
    ~PacketFileCache();
    PacketFileCache(const PacketFileCache&) = delete;
    PacketFileCache& operator=(const PacketFileCache&) = delete;

    // How many files may be open at once (at least 1). Takes effect at the next open.
    void setMaxOpen(std::size_t maxOpen) { maxOpen_ = maxOpen ? maxOpen : 1; }

    // Makes `name` the current packet when its file is already open here; no system call.
    bool resume(const std::string& name);
    // Makes `name` the current packet, opening its file. An existing file is continued after
    // its last complete message (over its end marker); a new one, or one too short to hold a
    // whole header, starts with `header`. Returns 0, or the errno of the failed open or create
    // (then no packet is current).
    int open(const std::string& name, std::string_view header);
    // Appends bytes to the current packet. Returns 0, or the errno of a write error of this file
    // (now or earlier since it was opened); the bytes are then not written.
    int append(std::string_view bytes);
    // The current packet is closed; its end marker follows at the latest with the next flush.
    void closeCurrent() { current_ = nullptr; }
    bool hasCurrent() const { return current_ != nullptr; }
    // Writes every buffered byte and an end marker behind them to each file, keeping the files
    // open and positioned so that the next message overwrites the marker. Returns 0 or the errno
    // of the first failure.
    int flushAll();
    // flushAll, then closes every file. Returns 0 or errno.
    int closeAll();

    // Write and close failures, each reported once: the file's name and the errno.
    struct Failure {
        std::string name;
        int error = 0;
    };
    // Takes the failures recorded since the last call.
    std::vector<Failure> takeFailures();
    bool hasFailures() const { return !failures_.empty(); }

private:
    struct Entry {
        std::string name;
        ftn::PacketAppender packet; // open while the entry is in lru_
        std::string buffer;         // bytes to go at the packet's append point
        long knownEnd = -1;         // for a file we closed cleanly: its end marker's offset
        int error = 0;              // a write failed since the file was opened
        std::list<Entry*>::iterator lru;
    };
    int openFile(Entry& entry, std::string_view header);
    int writeOut(Entry& entry, bool withMarker);
    int release(Entry& entry);
    void fail(Entry& entry, int error);
    void releaseAliases(const Entry& entry);
    void makeRoom();

    std::size_t maxOpen_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::list<Entry*> lru_; // open files, most recently used first
    Entry* current_ = nullptr;
    std::vector<Failure> failures_;
};

} // namespace tosser

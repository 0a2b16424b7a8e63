// The outbound packet files below the writer: a small cache of open packet files with write
// buffers, so that distributing a message to many nodes does not reopen a file per copy. Each
// file is written through ftn::PacketAppender.
//
// The bytes on disk are exactly those of closing a packet with its end marker and reopening it
// over that marker. A packet that is "closed" here keeps its handle and its buffer; reopening it
// just continues where the marker would be. Only whole messages ever reach the disk: a flush or
// an eviction writes them with an end marker behind, a full buffer without one (the next bytes
// follow at once), so a file read between flushes ends after a whole message.
//
// A file is only written at its append point: an existing packet is continued after its last
// whole message (a cut-off tail from a killed run is cut away). After a failed write (a full
// disk, a file-size limit) the file is cut back to its last whole message and ended with its
// marker at once (cutting frees the room the marker needs), so a mailer that runs before the
// next toss sends only whole messages; it is not written again until it is reopened.
#pragma once

#include "ftn/packet.h"
#include "platform/paths.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tosser {

class PacketFileCache {
  public:
    // With no count given, as many files stay open as the process may open (leaving room for
    // the run's other files), up to MAX_OPEN: one per receiver of the largest area table.
    static constexpr std::size_t MAX_OPEN = 4096;
    static constexpr std::size_t RESERVED_HANDLES = 64;
    // A file's whole messages are written out once its buffer reaches BUFFER_LIMIT, or its
    // share of BUFFER_BUDGET when many files are open (never below BUFFER_MINIMUM).
    static constexpr std::size_t BUFFER_LIMIT = 262144;
    static constexpr std::size_t BUFFER_BUDGET = 64u << 20;
    static constexpr std::size_t BUFFER_MINIMUM = 16384;

    explicit PacketFileCache(std::size_t maxOpen = 0);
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
    // Appends bytes to the current packet; `endsMessage` says that they end a message (a message
    // may come in several parts). Returns 0, or the errno of a write error of this file (now or
    // earlier since it was opened); the bytes are then not written.
    int append(std::string_view bytes, bool endsMessage = true);
    // The current packet is closed; its end marker follows at the latest with the next flush.
    void closeCurrent() { current_ = nullptr; }
    // Writes every buffered byte and an end marker behind them to each file, keeping the files
    // open and positioned so that the next message overwrites the marker. Returns 0 or the errno
    // of the first failure.
    int flushAll();
    // flushAll, then closes every file. Returns 0 or errno.
    int closeAll();

    // The undo record of a batch of inbound packets: called once per file and batch, before
    // the batch creates the file or puts its first bytes into it, with the offset its batch
    // begins at (its append point) or -1 for a file the batch creates. A non-zero return (an
    // errno) refuses the open or the append, so that no file the hook did not note is touched.
    using BatchHook = std::function<int(const platform::HostPath& host, long start)>;
    void setBatchHook(BatchHook hook) { batchHook_ = std::move(hook); }
    // A new batch begins: each file is announced to the hook again at its next append.
    void startBatch() { ++batch_; }
    // Closes every file without writing what its buffer holds: the batch is taken back.
    void abandonAll();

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
        std::string name;            // the first name it was opened by, for messages
        platform::HostPath host;     // where it is on the host, resolved once per run
        ftn::PacketAppender packet;  // open while the entry is in lru_
        std::string buffer;          // bytes to go at the packet's append point
        std::size_t wholeBytes = 0;  // how much of the buffer is whole messages
        long knownEnd = -1;          // for a file we closed cleanly: its end marker's offset
        std::uint64_t batch = 0;     // the last batch announced to the batch hook
        std::uint64_t createdIn = 0; // the batch that created the file, 0: none of this run
        int error = 0;               // a write failed since the file was opened
        std::list<Entry*>::iterator lru;
    };
    int openFile(Entry& entry, std::string_view header);
    int noteBatch(Entry& entry, long start);
    int writeOut(Entry& entry, bool withMarker);
    int release(Entry& entry);
    void fail(Entry& entry, int error);
    Entry& entryFor(const std::string& name);
    void makeRoom();
    std::size_t bufferLimit() const;

    std::size_t maxOpen_;
    // Every packet file by its host path; names differing only in case that find one file
    // share its entry. The names seen, each resolved once, point to their entry.
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::unordered_map<std::string, Entry*> names_;
    platform::NameResolver resolver_;
    std::list<Entry*> lru_; // open files, most recently used first
    Entry* current_ = nullptr;
    std::vector<Failure> failures_;
    BatchHook batchHook_;
    std::uint64_t batch_ = 1;
};

} // namespace tosser

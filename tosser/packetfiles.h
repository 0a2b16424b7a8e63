// The outbound packet files below the writer: a small cache of open packet files with write
// buffers, so that distributing a message to many nodes does not reopen a file per copy. The
// bytes on disk are exactly those of closing a packet with its end marker and reopening it over
// that marker: a file that is "closed" here keeps its handle and its pending end marker, and
// reopening it just continues writing where the marker would be.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tosser {

class PacketFileCache {
public:
    explicit PacketFileCache(std::size_t maxOpen = 64) : maxOpen_(maxOpen) {}
    ~PacketFileCache();

    // Makes `name` the current packet. An existing file is continued after its last complete
    // message (over its end marker); a new one (or one without a whole header) gets `header`.
    // Returns 0 or the errno of the failed open or create.
    int open(const std::string& name, std::string_view header);
    // Appends bytes to the current packet. Returns 0 or errno.
    int append(std::string_view bytes);
    // The current packet is closed: it gets its end marker (written at the latest by flush).
    void closeCurrent();
    bool hasCurrent() const { return current_ != nullptr; }
    // Writes every buffered byte and every pending end marker to disk, keeping files open.
    // Returns 0 or the errno of the first failure.
    int flushAll();
    // flushAll, then closes every file. Returns 0 or errno.
    int closeAll();

private:
    struct Entry {
        std::string name;
        platform::File file;
        std::string buffer;     // bytes not yet written
        bool markerOnDisk = false; // the file on disk ends with an end marker we wrote
        int error = 0;
        std::list<Entry*>::iterator lru;
    };
    int writeOut(Entry& entry, bool withMarker);
    int evictOne();
    std::size_t maxOpen_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::list<Entry*> lru_;
    Entry* current_ = nullptr;
};

} // namespace tosser

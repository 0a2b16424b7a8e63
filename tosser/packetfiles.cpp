// The cache of open outbound packet files: open, locate the append point, buffer, write out with
// an end marker, evict the least recently used file.
#include "tosser/packetfiles.h"

#include "ftn/packet.h"
#include "platform/process.h"

#include <cerrno>

namespace tosser {
namespace {

constexpr std::string_view END_MARKER("\0\0", 2);

} // namespace

PacketFileCache::PacketFileCache(std::size_t maxOpen) : maxOpen_(maxOpen) {
    if (maxOpen_ == 0) {
        std::size_t handles = platform::raiseOpenFileLimit();
        maxOpen_ = handles > 2 * RESERVED_HANDLES ? handles - RESERVED_HANDLES : RESERVED_HANDLES;
        if (maxOpen_ > MAX_OPEN) maxOpen_ = MAX_OPEN;
    }
}

PacketFileCache::~PacketFileCache() { closeAll(); }

bool PacketFileCache::resume(const std::string& name) {
    auto it = names_.find(name);
    if (it == names_.end() || !it->second->file.isOpen()) return false;
    Entry& e = *it->second;
    lru_.splice(lru_.begin(), lru_, e.lru);
    current_ = &e;
    return true;
}

int PacketFileCache::open(const std::string& name, std::string_view header) {
    if (resume(name)) return 0;
    current_ = nullptr;
    Entry& e = entryFor(name);
    if (e.file.isOpen()) {
        // Another name of the same file: continue it.
        lru_.splice(lru_.begin(), lru_, e.lru);
        current_ = &e;
        return 0;
    }
    makeRoom();
    int error = openFile(e, header);
    // Out of file handles: give one of ours back and try again.
    while ((error == EMFILE || error == ENFILE) && !lru_.empty()) {
        release(*lru_.back());
        error = openFile(e, header);
    }
    if (error != 0) return error;
    lru_.push_front(&e);
    e.lru = lru_.begin();
    current_ = &e;
    return 0;
}

// The entry of a name: looked up without regard to case once, on the first open of the run.
PacketFileCache::Entry& PacketFileCache::entryFor(const std::string& name) {
    Entry*& known = names_[name];
    if (known) return *known;
    platform::HostPath host = platform::hostPathFor(name);
    std::unique_ptr<Entry>& slot = entries_[host.path];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->name = name;
        slot->host = std::move(host);
    }
    known = slot.get();
    return *slot;
}

// Opens the entry's file and sets where its next bytes go. The file is not in lru_ yet.
int PacketFileCache::openFile(Entry& e, std::string_view header) {
    e.error = 0;
    e.buffer.clear();
    e.markerOnDisk = false;
    int error = 0;
    platform::File file = platform::File::openReadWrite(e.host, error);
    if (!file.isOpen()) {
        // Only a missing file is created: any other failure must not truncate an existing one.
        if (error != ENOENT) return error;
        file = platform::File::create(e.host, error);
        if (!file.isOpen()) return error;
        e.file = std::move(file);
        e.known = false;
        e.dataEnd = 0;
        e.filePos = 0;
        e.buffer.assign(header);
        return 0;
    }
    e.file = std::move(file);
    e.filePos = 0;
    if (e.known) {
        // We closed it ourselves with its marker at dataEnd; nothing to search for.
        if (e.file.length() == e.dataEnd + 2) {
            e.markerOnDisk = true;
            return 0;
        }
        e.known = false;
    }
    error = locate(e, header);
    if (error != 0) e.file.close();
    return error;
}

// Finds the end of the last complete message of an existing packet and cuts away anything
// after it that is not its end marker; a file without a whole header starts again.
int PacketFileCache::locate(Entry& e, std::string_view header) {
    long pos = ftn::locateAppendPoint(e.file);
    // A failed read or seek says nothing about the file's content: leave it alone.
    if (e.file.error() != 0) return e.file.error();
    if (pos == ftn::APPEND_POINT_READ_ERROR) return EIO;
    e.filePos = -1;
    if (pos < 0) {
        if (!e.file.setSize(0)) return e.file.error();
        e.dataEnd = 0;
        e.buffer.assign(header);
        return 0;
    }
    long length = e.file.length();
    if (length < 0) return e.file.error();
    if (length > pos + 2 && !e.file.setSize(pos)) return e.file.error();
    e.dataEnd = pos;
    return 0;
}

int PacketFileCache::append(std::string_view bytes) {
    if (current_ == nullptr) return EBADF;
    Entry& e = *current_;
    if (e.error != 0) return e.error;
    e.buffer.append(bytes);
    if (e.buffer.size() < bufferLimit()) return 0;
    int error = writeOut(e, false);
    if (error != 0) {
        lru_.erase(e.lru);
        e.file.close();
    }
    return error;
}

// Writes the buffer at dataEnd, with an end marker behind it when asked.
int PacketFileCache::writeOut(Entry& e, bool withMarker) {
    if (e.error != 0) return e.error;
    if (e.buffer.empty() && (!withMarker || e.markerOnDisk)) return 0;
    if (e.filePos != e.dataEnd && !e.file.seek(e.dataEnd)) {
        fail(e, e.file.error());
        return e.error;
    }
    std::size_t dataBytes = e.buffer.size();
    if (withMarker) e.buffer.append(END_MARKER);
    if (!e.file.write(e.buffer)) {
        fail(e, e.file.error());
        return e.error;
    }
    e.dataEnd += static_cast<long>(dataBytes);
    e.filePos = e.dataEnd + (withMarker ? 2 : 0);
    e.markerOnDisk = withMarker;
    e.buffer.clear();
    return 0;
}

void PacketFileCache::fail(Entry& e, int error) {
    e.error = error != 0 ? error : EIO;
    e.buffer.clear();
    e.known = false;
    failures_.push_back({e.name, e.error});
}

// Writes the entry out with its marker and closes its file. Returns 0 or errno.
int PacketFileCache::release(Entry& e) {
    int error = writeOut(e, true);
    lru_.erase(e.lru);
    if (!e.file.close() && error == 0) {
        fail(e, e.file.error());
        error = e.error;
    }
    e.known = error == 0;
    if (current_ == &e) current_ = nullptr;
    return error;
}

std::size_t PacketFileCache::bufferLimit() const {
    std::size_t share = BUFFER_BUDGET / (lru_.empty() ? 1 : lru_.size());
    if (share > BUFFER_LIMIT) return BUFFER_LIMIT;
    return share < BUFFER_MINIMUM ? BUFFER_MINIMUM : share;
}

void PacketFileCache::makeRoom() {
    while (lru_.size() >= maxOpen_) release(*lru_.back());
}

int PacketFileCache::flushAll() {
    int first = 0;
    for (auto it = lru_.begin(); it != lru_.end();) {
        Entry& e = **it++;
        int error = writeOut(e, true);
        if (error == 0) continue;
        if (first == 0) first = error;
        lru_.erase(e.lru);
        e.file.close();
    }
    return first;
}

int PacketFileCache::closeAll() {
    int first = 0;
    while (!lru_.empty()) {
        int error = release(*lru_.back());
        if (first == 0) first = error;
    }
    current_ = nullptr;
    names_.clear();
    entries_.clear();
    return first;
}

std::vector<PacketFileCache::Failure> PacketFileCache::takeFailures() {
    std::vector<Failure> taken;
    taken.swap(failures_);
    return taken;
}

} // namespace tosser

// The cache of open outbound packet files: open (through the packet appender), buffer, write out
// with an end marker, evict the least recently used file.
#include "tosser/packetfiles.h"

#include "ftn/packet.h"
#include "platform/names.h"

#include <cerrno>

namespace tosser {

PacketFileCache::~PacketFileCache() { closeAll(); }

bool PacketFileCache::resume(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end() || !it->second->packet.isOpen()) return false;
    Entry& e = *it->second;
    lru_.splice(lru_.begin(), lru_, e.lru);
    current_ = &e;
    return true;
}

int PacketFileCache::open(const std::string& name, std::string_view header) {
    if (resume(name)) return 0;
    current_ = nullptr;
    std::unique_ptr<Entry>& slot = entries_[name];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->name = name;
    }
    Entry& e = *slot;
    releaseAliases(e);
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

// Opens the entry's file and sets where its next bytes go. The file is not in lru_ yet.
int PacketFileCache::openFile(Entry& e, std::string_view header) {
    e.error = 0;
    e.buffer.clear();
    // A file we closed ourselves with its marker at knownEnd needs no search.
    int error = e.packet.openExisting(e.name, e.knownEnd);
    if (error == ENOENT) {
        // Only a missing file is created: any other failure must not truncate an existing one.
        error = e.packet.create(e.name);
        if (error == 0) e.packet.startAfresh(header);
    } else if (error == 0 && !e.packet.holdsHeader()) {
        e.packet.startAfresh(header);
    }
    if (error == 0) e.knownEnd = -1; // known again only once we close it cleanly
    return error;
}

int PacketFileCache::append(std::string_view bytes) {
    if (current_ == nullptr) return EBADF;
    Entry& e = *current_;
    if (e.error != 0) return e.error;
    e.buffer.append(bytes);
    if (e.buffer.size() < BUFFER_LIMIT) return 0;
    int error = writeOut(e, false);
    if (error != 0) {
        lru_.erase(e.lru);
        e.packet.close();
    }
    return error;
}

// Writes the buffer at the append point, with an end marker behind it when asked.
int PacketFileCache::writeOut(Entry& e, bool withMarker) {
    if (e.error != 0) return e.error;
    if (int error = e.packet.write(e.buffer, withMarker)) {
        fail(e, error);
        return e.error;
    }
    e.buffer.clear();
    return 0;
}

void PacketFileCache::fail(Entry& e, int error) {
    e.error = error != 0 ? error : EIO;
    e.buffer.clear();
    e.knownEnd = -1;
    failures_.push_back({e.name, e.error});
}

// Writes the entry out with its marker and closes its file. Returns 0 or errno.
int PacketFileCache::release(Entry& e) {
    int error = writeOut(e, true);
    lru_.erase(e.lru);
    long end = e.packet.appendPoint();
    if (int closeError = e.packet.close(); closeError != 0 && error == 0) {
        fail(e, closeError);
        error = e.error;
    }
    e.knownEnd = error == 0 ? end : -1;
    if (current_ == &e) current_ = nullptr;
    return error;
}

// Names are looked up without regard to case, so two of our names may be one file on disk: the
// other one is written out and closed first, and its end is no longer taken as known.
void PacketFileCache::releaseAliases(const Entry& e) {
    for (auto& [name, other] : entries_) {
        if (other.get() == &e || !platform::equalsNoCase(name, e.name)) continue;
        if (other->packet.isOpen()) release(*other);
        other->knownEnd = -1;
    }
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
        e.packet.close();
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
    entries_.clear();
    return first;
}

std::vector<PacketFileCache::Failure> PacketFileCache::takeFailures() {
    std::vector<Failure> taken;
    taken.swap(failures_);
    return taken;
}

} // namespace tosser

// The cache of open outbound packet files: open (through the packet appender), buffer, write out
// with an end marker, evict the least recently used file.
#include "tosser/packetfiles.h"

#include "ftn/packet.h"
#include "platform/process.h"

#include <cerrno>

namespace tosser {

PacketFileCache::PacketFileCache(std::size_t maxOpen) : maxOpen_(maxOpen) {
    if (maxOpen_ == 0) {
        std::size_t handles = platform::raiseOpenFileLimit();
        maxOpen_ = handles > 2 * RESERVED_HANDLES ? handles - RESERVED_HANDLES : RESERVED_HANDLES;
        if (maxOpen_ > MAX_OPEN) maxOpen_ = MAX_OPEN;
    }
}

PacketFileCache::~PacketFileCache() {
    closeAll();
}

bool PacketFileCache::resume(const std::string& name) {
    auto it = names_.find(name);
    if (it == names_.end() || !it->second->packet.isOpen()) return false;
    Entry& e = *it->second;
    lru_.splice(lru_.begin(), lru_, e.lru);
    current_ = &e;
    return true;
}

int PacketFileCache::open(const std::string& name, std::string_view header) {
    if (resume(name)) return 0;
    current_ = nullptr;
    Entry& e = entryFor(name);
    if (e.packet.isOpen()) {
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
    platform::HostPath host{resolver_.resolveForCreate(name)};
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
    e.wholeBytes = 0;
    // A file we closed ourselves with its marker at knownEnd needs no search.
    int error = e.packet.openExisting(e.host, e.knownEnd);
    if (error == ENOENT) {
        // The batch notes a file before it exists, so that no file it could not note is written.
        if (int noted = noteBatch(e, -1)) return noted;
        // Only a missing file is created: any other failure must not truncate an existing one.
        error = e.packet.create(e.host);
        if (error == 0) resolver_.created(e.host.path);
        if (error == 0) e.packet.startAfresh(header);
    } else if (error == 0) {
        // A file too short for a header held no mail: the batch may remove it.
        if (int noted = noteBatch(e, e.packet.holdsHeader() ? e.packet.appendPoint() : -1)) {
            e.packet.close();
            return noted;
        }
        if (!e.packet.holdsHeader()) e.packet.startAfresh(header);
    }
    if (error == 0) e.knownEnd = -1; // known again only once we close it cleanly
    return error;
}

int PacketFileCache::append(std::string_view bytes, bool endsMessage) {
    if (current_ == nullptr) return EBADF;
    Entry& e = *current_;
    if (e.error != 0) return e.error;
    // A file kept open from an earlier batch is noted where this batch begins in it.
    if (int noted = noteBatch(e, e.packet.appendPoint())) return noted;
    e.buffer.append(bytes);
    if (endsMessage) e.wholeBytes = e.buffer.size();
    if (e.wholeBytes < bufferLimit()) return 0;
    int error = writeOut(e, false);
    if (error != 0) {
        lru_.erase(e.lru);
        e.packet.close();
    }
    return error;
}

// Tells the batch hook where the file's part of this batch begins, once a batch. Returns 0 or
// the hook's errno.
int PacketFileCache::noteBatch(Entry& e, long start) {
    if (!batchHook_ || e.batch == batch_) return 0;
    if (int error = batchHook_(e.host, start)) return error;
    e.batch = batch_;
    return 0;
}

// Writes the whole messages of the buffer at the append point, with an end marker behind them
// when asked; the start of a message still being appended stays in the buffer.
int PacketFileCache::writeOut(Entry& e, bool withMarker) {
    if (e.error != 0) return e.error;
    if (int error =
            e.packet.write(std::string_view(e.buffer).substr(0, e.wholeBytes), withMarker)) {
        fail(e, error);
        return e.error;
    }
    e.buffer.erase(0, e.wholeBytes);
    e.wholeBytes = 0;
    return 0;
}

// A write failed: the file is cut back to its last whole message and ended with its marker (a
// file that never got its header becomes an empty packet, or goes when even that does not
// fit), and its buffered messages are dropped.
void PacketFileCache::fail(Entry& e, int error) {
    e.error = error != 0 ? error : EIO;
    e.buffer.clear();
    e.wholeBytes = 0;
    e.knownEnd = -1;
    if (e.packet.isOpen() && e.packet.cutBack() != 0 && e.packet.file().length() == 0) {
        // Not even an empty packet fits: no empty file for the mailer to send.
        e.packet.close();
        platform::deleteFile(e.host);
    }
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
    e.buffer.clear();
    e.wholeBytes = 0;
    if (current_ == &e) current_ = nullptr;
    return error;
}

std::size_t PacketFileCache::bufferLimit() const {
    std::size_t share = BUFFER_BUDGET / (lru_.empty() ? 1 : lru_.size());
    if (share > BUFFER_LIMIT) return BUFFER_LIMIT;
    return share < BUFFER_MINIMUM ? BUFFER_MINIMUM : share;
}

void PacketFileCache::makeRoom() {
    while (lru_.size() >= maxOpen_)
        release(*lru_.back());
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

void PacketFileCache::abandonAll() {
    for (Entry* e : lru_) {
        e->buffer.clear();
        e->wholeBytes = 0;
        e->knownEnd = -1;
        e->packet.close();
    }
    lru_.clear();
    current_ = nullptr;
    names_.clear();
    entries_.clear();
    resolver_ = platform::NameResolver();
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
    resolver_ = platform::NameResolver();
    return first;
}

std::vector<PacketFileCache::Failure> PacketFileCache::takeFailures() {
    std::vector<Failure> taken;
    taken.swap(failures_);
    return taken;
}

} // namespace tosser

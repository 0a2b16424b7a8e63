// The cache of open outbound packet files: open, locate the append point, buffer, write out with
// an end marker, evict the least recently used file.
#include "tosser/packetfiles.h"

#include "ftn/packet.h"
#include "platform/names.h"

#include <cerrno>

namespace tosser {
namespace {

constexpr std::string_view END_MARKER("\0\0", 2);

} // namespace

PacketFileCache::~PacketFileCache() { closeAll(); }

bool PacketFileCache::resume(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end() || !it->second->file.isOpen()) return false;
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
    e.markerOnDisk = false;
    int error = 0;
    platform::File file = platform::File::openReadWrite(e.name, error);
    if (!file.isOpen()) {
        // Only a missing file is created: any other failure must not truncate an existing one.
        if (error != ENOENT) return error;
        file = platform::File::create(e.name, error);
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
    if (e.buffer.size() < BUFFER_LIMIT) return 0;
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

// Names are looked up without regard to case, so two of our names may be one file on disk: the
// other one is written out and closed first, and its end is no longer taken as known.
void PacketFileCache::releaseAliases(const Entry& e) {
    for (auto& [name, other] : entries_) {
        if (other.get() == &e || !platform::equalsNoCase(name, e.name)) continue;
        if (other->file.isOpen()) release(*other);
        other->known = false;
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
    entries_.clear();
    return first;
}

std::vector<PacketFileCache::Failure> PacketFileCache::takeFailures() {
    std::vector<Failure> taken;
    taken.swap(failures_);
    return taken;
}

} // namespace tosser

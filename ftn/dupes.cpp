// The duplicate base: message keys, and the bounded file of committed keys with its in-memory
// table.
#include "ftn/dupes.h"

#include "platform/bytes.h"
#include "platform/durable.h"
#include "platform/format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace ftn {
namespace {

constexpr char MAGIC[8] = {'T', 'W', 'D', 'U', 'P', 'E', 'S', 0x1A};
constexpr std::uint32_t VERSION = 1;
constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t ENTRY_SIZE = 16;
// How many keys ahead a loop over many keys of a large table fetches the slot of the next.
constexpr std::size_t PREFETCH_AHEAD = 32;

// FNV-1a over the bytes, then a final mix so that every input bit reaches every output bit.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    }
    void addByte(unsigned char c) { add(std::string_view(reinterpret_cast<char*>(&c), 1)); }
    std::uint64_t value() const {
        std::uint64_t z = h + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return z == 0 ? 1 : z; // 0 marks an empty slot
    }
};

std::string_view upTo(std::string_view s, std::size_t limit) {
    return s.substr(0, std::min(s.size(), limit));
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The body lines that are the same on every link: every line but the AREA line, kludges,
// SEEN-BY lines and empty lines, without LF bytes (CR ends a line; NUL ends the text). A line is
// digested where it lies in the text; only one with LF bytes in it is copied without them.
void addBody(Digest& d, std::string_view text) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    bool first = true;
    std::string withoutLf;
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(text.size(), text.find('\r', at));
        std::string_view l = text.substr(at, end - at);
        if (l.find('\n') != std::string_view::npos) {
            withoutLf.clear();
            for (char c : l)
                if (c != '\n') withoutLf.push_back(c);
            l = withoutLf;
        }
        bool skip = l.empty() || l[0] == 0x01 || startsWith(l, "SEEN-BY:") ||
                    (first && startsWith(l, "AREA:"));
        first = false;
        if (!skip) {
            d.add(l);
            d.addByte('\r');
        }
        if (end == text.size()) break;
        at = end + 1;
    }
}

void put64(std::uint8_t* p, std::uint64_t v) {
    platform::put32(p, static_cast<std::uint32_t>(v));
    platform::put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t get64(const std::uint8_t* p) {
    return platform::get32(p) | static_cast<std::uint64_t>(platform::get32(p + 4)) << 32;
}

std::uint64_t headerCheck(const std::uint8_t* header) {
    Digest d;
    d.add(std::string_view(reinterpret_cast<const char*>(header), 24));
    return d.value();
}

std::size_t tableSizeFor(std::size_t entries) {
    std::size_t size = 1024;
    while (size < entries * 2)
        size *= 2;
    return size;
}

} // namespace

bool parseDupeSetting(std::string_view arg, DupeSetting& setting, std::string& problem) {
    std::size_t digits = 0;
    std::uint64_t entries = 0;
    while (digits < arg.size() && std::isdigit(static_cast<unsigned char>(arg[digits])) &&
           entries <= DUPE_BASE_MAX_ENTRIES)
        entries = entries * 10 + static_cast<std::uint64_t>(arg[digits++] - '0');
    std::string_view rest = arg.substr(digits);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    if (digits == 0 || entries < DUPE_BASE_MIN_ENTRIES || entries > DUPE_BASE_MAX_ENTRIES) {
        problem = "DUPEBASE needs a number of entries from " +
                  std::to_string(DUPE_BASE_MIN_ENTRIES) + " to " +
                  std::to_string(DUPE_BASE_MAX_ENTRIES);
        return false;
    }
    std::string word(rest);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!word.empty() && word != "DROP") {
        problem =
            "DUPEBASE takes DROP or nothing after the number, not '" + std::string(rest) + "'";
        return false;
    }
    setting.entries = static_cast<std::uint32_t>(entries);
    setting.drop = word == "DROP";
    return true;
}

std::string_view msgidOf(std::string_view text) {
    constexpr std::string_view kludge = "\x01MSGID:";
    for (std::size_t at = 0; at < text.size();) {
        // A plain scan: find_first_of looks each byte up in the set with a call of its own.
        std::size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string_view line = text.substr(at, end - at);
        if (startsWith(line, kludge)) {
            line.remove_prefix(kludge.size());
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            while (!line.empty() && line.back() == ' ')
                line.remove_suffix(1);
            return line;
        }
        at = end + 1;
    }
    return {};
}

DupeKey keyInPlace(DupeKey key, std::string_view place) {
    Digest d;
    for (int i = 0; i < 8; ++i)
        d.addByte(static_cast<unsigned char>(key >> (8 * i)));
    for (char c : place)
        d.addByte(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))));
    return d.value();
}

DupeKey messageKey(std::string_view areaTag, const PackedMessage& m, std::string_view text) {
    Digest d;
    for (char c : areaTag)
        d.addByte(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))));
    d.addByte(0);
    std::string_view msgid = msgidOf(text);
    if (!msgid.empty()) {
        d.addByte('M');
        d.add(msgid);
        return d.value();
    }
    // The fields as every copy carries them: names as long as a packed header keeps them.
    d.addByte('D');
    for (std::string_view field :
         {upTo(m.fromUserName, PACKED_NAME_LIMIT), upTo(m.toUserName, PACKED_NAME_LIMIT),
          upTo(m.subject, SUBJECT_LIMIT), upTo(m.dateTime, DATETIME_LIMIT)}) {
        d.add(field);
        d.addByte(0);
    }
    addBody(d, text);
    return d.value();
}

std::size_t DupeBase::probe(DupeKey key) const {
    std::size_t mask = table_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key) & mask;
    while (table_[i] != 0 && table_[i] != key)
        i = (i + 1) & mask;
    return i;
}

// The table of the ring's keys. In a large table the slot a key lands in is a cache miss: the
// home slot of the key 32 places ahead is fetched while this one is placed, which takes a third
// off reading a base of a million entries and building its table (15 ms to 10 ms).
void DupeBase::indexRing() {
    table_.assign(tableSizeFor(capacity_), 0);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        if (i + PREFETCH_AHEAD < ring_.size())
            __builtin_prefetch(&table_[static_cast<std::size_t>(ring_[i + PREFETCH_AHEAD]) & mask],
                               1);
        if (ring_[i] != 0) table_[probe(ring_[i])] = ring_[i];
    }
}

bool DupeBase::contains(DupeKey key) const {
    if (key == 0 || table_.empty()) return false;
    return table_[probe(key)] == key;
}

void DupeBase::insertKey(DupeKey key) {
    std::size_t live = ring_.size() + pending_.size();
    if (table_.empty() || live * 10 > table_.size() * 7) {
        std::vector<DupeKey> old;
        old.swap(table_);
        table_.assign(tableSizeFor(std::max<std::size_t>(live + 1, capacity_)), 0);
        for (DupeKey k : old)
            if (k != 0) table_[probe(k)] = k;
    }
    table_[probe(key)] = key;
}

// Linear probing's deletion: later keys of the same run move up into the hole.
void DupeBase::eraseKey(DupeKey key) {
    if (table_.empty()) return;
    std::size_t mask = table_.size() - 1;
    std::size_t hole = probe(key);
    if (table_[hole] != key) return;
    table_[hole] = 0;
    for (std::size_t i = (hole + 1) & mask; table_[i] != 0; i = (i + 1) & mask) {
        std::size_t home = static_cast<std::size_t>(table_[i]) & mask;
        // The key at i may fill the hole when its home does not lie in (hole, i].
        bool between = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!between) {
            table_[hole] = table_[i];
            table_[i] = 0;
            hole = i;
        }
    }
}

void DupeBase::add(DupeKey key) {
    if (key == 0 || contains(key)) return;
    pending_.push_back(key);
    insertKey(key);
}

std::size_t DupeBase::entryCount() const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(total_, capacity_));
}

int DupeBase::writeHeader(std::uint64_t total) {
    std::uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, MAGIC, sizeof MAGIC);
    platform::put32(header + 8, VERSION);
    platform::put32(header + 12, capacity_);
    put64(header + 16, total);
    put64(header + 24, headerCheck(header));
    if (!file_.writeAt(0, header, sizeof header)) return file_.error();
    return 0;
}

int DupeBase::open(const std::string& path, std::uint32_t capacity, std::string& warning) {
    path_ = path;
    capacity_ = capacity;
    total_ = 0;
    ring_.assign(capacity, 0);
    table_.clear();
    pending_.clear();
    writtenPending_ = 0;
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    if (!file.isOpen()) {
        if (error != ENOENT) return error;
        return rebuild(capacity, 0, {});
    }
    std::uint8_t header[HEADER_SIZE];
    std::size_t got = file.readAt(0, header, sizeof header);
    if (file.error() != 0) return file.error();
    const long length = file.length();
    const std::uint32_t fileCapacity = platform::get32(header + 12);
    bool sound = got == HEADER_SIZE && std::memcmp(header, MAGIC, sizeof MAGIC) == 0 &&
                 platform::get32(header + 8) == VERSION &&
                 get64(header + 24) == headerCheck(header) &&
                 fileCapacity >= DUPE_BASE_MIN_ENTRIES && fileCapacity <= DUPE_BASE_MAX_ENTRIES &&
                 length == static_cast<long>(HEADER_SIZE + std::size_t{fileCapacity} * ENTRY_SIZE);
    if (!sound) {
        warning = "the duplicate base " + path + " is damaged (" + std::to_string(length) +
                  " bytes, not a sound base): started afresh";
        file.close();
        return rebuild(capacity, 0, {});
    }
    // An entry counts when its sequence number is below the header's total, within the last
    // `fileCapacity`, and in its own slot; any other (a write a crash cut short) is none.
    const std::uint64_t total = get64(header + 16);
    const std::uint64_t first = total > fileCapacity ? total - fileCapacity : 0;
    std::vector<Entry> kept; // only when the capacity changes
    std::vector<std::uint8_t> chunk(std::size_t{65536} * ENTRY_SIZE);
    for (std::size_t slot = 0; slot < fileCapacity;) {
        std::size_t count = std::min<std::size_t>(fileCapacity - slot, 65536);
        file.readAt(static_cast<long>(HEADER_SIZE + slot * ENTRY_SIZE), chunk.data(),
                    count * ENTRY_SIZE);
        if (file.error() != 0) return file.error();
        for (std::size_t i = 0; i < count; ++i, ++slot) {
            DupeKey key = get64(chunk.data() + i * ENTRY_SIZE);
            std::uint64_t seq = get64(chunk.data() + i * ENTRY_SIZE + 8);
            if (key == 0 || seq < first || seq >= total || seq % fileCapacity != slot) continue;
            if (fileCapacity == capacity)
                ring_[slot] = key;
            else
                kept.push_back({seq, key});
        }
    }
    if (fileCapacity != capacity) {
        file.close();
        return rebuild(capacity, total, std::move(kept));
    }
    file_ = std::move(file);
    total_ = total;
    indexRing();
    return 0;
}

// Writes a new file holding the newest `capacity` of `entries`, each under its own sequence
// number, with the header's total unchanged (the undo record of a batch compares it), and opens
// it.
int DupeBase::rebuild(std::uint32_t capacity, std::uint64_t total, std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    const std::uint64_t first = total > capacity ? total - capacity : 0;
    std::string bytes(HEADER_SIZE + std::size_t{capacity} * ENTRY_SIZE, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(bytes.data());
    ring_.assign(capacity, 0);
    for (const Entry& e : entries) {
        if (e.seq < first) continue;
        std::size_t slot = static_cast<std::size_t>(e.seq % capacity);
        put64(b + HEADER_SIZE + slot * ENTRY_SIZE, e.key);
        put64(b + HEADER_SIZE + slot * ENTRY_SIZE + 8, e.seq);
        ring_[slot] = e.key;
    }
    std::memcpy(b, MAGIC, sizeof MAGIC);
    platform::put32(b + 8, VERSION);
    platform::put32(b + 12, capacity);
    put64(b + 16, total);
    put64(b + 24, headerCheck(b));
    if (int e = platform::writeFileDurably(path_ + ".TMP", path_, bytes)) return e;
    int error = 0;
    file_ = platform::File::openReadWrite(path_, error);
    if (!file_.isOpen()) return error;
    capacity_ = capacity;
    total_ = total;
    indexRing();
    return 0;
}

int DupeBase::writePending() {
    if (!file_.isOpen()) return EBADF;
    // Consecutive sequence numbers fill consecutive slots: one write per run of slots.
    while (writtenPending_ < pending_.size()) {
        std::uint64_t seq = total_ + writtenPending_;
        std::size_t slot = static_cast<std::size_t>(seq % capacity_);
        std::size_t run =
            std::min<std::size_t>(pending_.size() - writtenPending_, capacity_ - slot);
        std::string bytes(run * ENTRY_SIZE, '\0');
        auto* b = reinterpret_cast<std::uint8_t*>(bytes.data());
        for (std::size_t i = 0; i < run; ++i) {
            put64(b + i * ENTRY_SIZE, pending_[writtenPending_ + i]);
            put64(b + i * ENTRY_SIZE + 8, seq + i);
        }
        if (!file_.writeAt(static_cast<long>(HEADER_SIZE + slot * ENTRY_SIZE), bytes.data(),
                           bytes.size()))
            return file_.error();
        writtenPending_ += run;
    }
    return 0;
}

int DupeBase::commit() {
    if (pending_.empty()) return 0;
    if (int e = writePending()) return e;
    std::uint64_t total = total_ + pending_.size();
    if (int e = writeHeader(total)) return e;
    if (!file_.sync()) return file_.error();
    // Synced here, after the output it follows: the next barrier has nothing of it to sync.
    platform::forgetWrittenFile(file_);
    // The oldest entries make room for the new ones (each one's slot fetched ahead, as in
    // indexRing).
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        std::size_t slot = static_cast<std::size_t>((total_ + i) % capacity_);
        std::size_t ahead = static_cast<std::size_t>((total_ + i + PREFETCH_AHEAD) % capacity_);
        __builtin_prefetch(&table_[static_cast<std::size_t>(ring_[ahead]) & mask], 1);
        if (ring_[slot] != 0) eraseKey(ring_[slot]);
        ring_[slot] = pending_[i];
    }
    total_ = total;
    pending_.clear();
    writtenPending_ = 0;
    return 0;
}

void DupeBase::discardPending() {
    for (DupeKey k : pending_)
        eraseKey(k);
    pending_.clear();
    writtenPending_ = 0;
}

bool openDupeBaseSaying(platform::Console& out, DupeBase& base, const char* name,
                        std::uint32_t entries) {
    std::string warning;
    if (int error = base.open(name, entries, warning)) {
        out.printErr("error opening the duplicate base %s. errno=%d (%s)\n", name, error,
                     platform::errorText(error).c_str());
        return false;
    }
    if (!warning.empty()) out.printErr("%s\n", warning.c_str());
    return true;
}

int DupeBase::close() {
    if (!file_.isOpen()) return 0;
    return file_.close() ? 0 : file_.error();
}

} // namespace ftn

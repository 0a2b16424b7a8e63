// The archiving journal: one text line per packet handed to the archiver, fields separated by
// tabs: "P" (pending), "N" (pending, for a bundle it makes) or "D" (done), net, node, method, the
// temporary packet, the packet's own name and the bundle.
#include "tosser/bundlejournal.h"

#include "ftn/naming.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <charconv>

namespace tosser {
namespace {

constexpr char FIELD_END = '\t';
constexpr std::size_t FIELDS = 7;

// Empty fields are kept: n tabs give n + 1 fields, so an empty line gives one empty field. The
// views point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t end = line.find(FIELD_END);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return fields;
}

// The whole text must be the number: an empty field, "12x", or 40000 read into a 16-bit net gives
// false.
template <typename Number> bool readNumber(std::string_view text, Number& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A false return can leave the entry partly filled, so the caller must drop it. The views are
// copied into the entry's strings here, which lets it outlive the file content.
bool parseEntry(std::string_view line, JournalEntry& entry) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() != FIELDS || (f[0] != "P" && f[0] != "N" && f[0] != "D")) return false;
    entry.done = f[0] == "D";
    entry.newBundle = f[0] == "N";
    if (!readNumber(f[1], entry.net) || !readNumber(f[2], entry.node) ||
        !readNumber(f[3], entry.method))
        return false;
    entry.temp = f[4];
    entry.packet = f[5];
    entry.bundle = f[6];
    return !entry.temp.empty() && !entry.packet.empty() && !entry.bundle.empty();
}

} // namespace

bool loadJournal(BundleJournal& journal, int& error) {
    journal.entries.clear();
    std::string content;
    if (!platform::readWholeFile(JOURNAL_NAME, content, error)) {
        // Only a missing file counts as an empty journal. Any other error is passed on, so that an
        // unreadable journal isn't taken for one without pending packets.
        if (error != ENOENT) return false;
        error = 0;
        return true;
    }
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = content.size();
        JournalEntry entry;
        // Either line-end character ends a line, so CR LF leaves an empty stretch between the two,
        // which end > pos skips.
        if (end > pos && parseEntry(std::string_view(content).substr(pos, end - pos), entry))
            journal.entries.push_back(std::move(entry));
        pos = end + 1;
    }
    return true;
}

int saveJournal(const BundleJournal& journal) {
    std::string text;
    for (const JournalEntry& e : journal.entries) {
        text += e.done ? "D" : e.newBundle ? "N" : "P";
        for (const std::string& field : {std::to_string(e.net), std::to_string(e.node),
                                         std::to_string(e.method), e.temp, e.packet, e.bundle}) {
            text += FIELD_END;
            text += field;
        }
        text += "\r\n";
    }
    return platform::writeFileDurably(JOURNAL_TEMP_NAME, JOURNAL_NAME, text);
}

// Changes only the list in memory; the file keeps the dropped lines until saveJournal runs.
// Pending entries stay even when their bundle doesn't exist.
bool pruneJournal(BundleJournal& journal) {
    std::size_t before = journal.entries.size();
    std::erase_if(journal.entries,
                  [](const JournalEntry& e) { return e.done && !platform::fileExists(e.bundle); });
    return journal.entries.size() != before;
}

std::string freeTemporaryName(const BundleJournal& journal, const std::string& bundle,
                              const std::string& outboundPath, std::int64_t from,
                              const std::string& lastGiven) {
    // A month of seconds holds every name once; the clock's own name is the last resort.
    constexpr std::int64_t MONTH_OF_SECONDS = 31LL * 24 * 60 * 60;
    for (std::int64_t second = from; second < from + MONTH_OF_SECONDS; ++second) {
        std::string name = ftn::makePacketTimeName(platform::localTime(second));
        if (name == lastGiven || platform::fileExists(outboundPath + name)) continue;
        bool used = false;
        for (const JournalEntry& e : journal.entries) {
            // Done entries block a name too, but only for the same bundle. The bundle is compared
            // as text, so it must be spelled as in the journal; temp is a path, so only its last
            // component is compared.
            if (e.bundle == bundle && platform::baseName(e.temp) == name) {
                used = true;
                break;
            }
        }
        if (!used) return name;
    }
    return ftn::makePacketTimeName(platform::localTime(from));
}

} // namespace tosser

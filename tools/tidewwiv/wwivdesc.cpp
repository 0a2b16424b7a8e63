// Reading the WWIV tool's description text. Every record type has a table of its settings, each
// a name, a width in bits and the record setter it drives, so the parser itself is one loop.
#include "tools/tidewwiv/wwivdesc.h"

#include <cstdlib>
#include <string_view>

namespace tidewwiv {
namespace {

// Parses the description text into a WwivDescription. parseDescription cuts the text into lines,
// splitWords cuts a line into words, and parseLine chooses the record by the first word;
// applySettings then looks up the NAME=VALUE words in that record's tables and calls the setters
// found there. The record setters are template arguments of setText and setNumber, so a table
// entry is a plain function pointer. The first bad line ends the parse, and by then the lines
// before it have already changed the description.
struct Setting {
    std::string name;
    std::string value;
};

// A setting's text value; false when it does not fit.
template <typename Record> struct TextSetting {
    const char* name;
    bool (*set)(Record&, std::string_view);
};

// A numeric setting of `bits` bits.
template <typename Record> struct NumberSetting {
    const char* name;
    // Values up to 2^bits - 1 are accepted, so this must not exceed the width of the type the
    // setter takes.
    unsigned bits;
    void (*set)(Record&, std::uint32_t);
};

// Takes decimal or 0x hexadecimal: with 8 bits, 255 and 0xFF pass and 256 is refused. `value` is
// left alone on failure.
bool parseNumber(std::string_view text, unsigned bits, std::uint32_t& value) {
    if (text.empty()) return false;
    int base = 10;
    // A bare `0x` is too short for this branch; it is read as decimal, stops at the x and is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::string digits(text);
    char* end = nullptr;
    unsigned long long n = std::strtoull(digits.c_str(), &end, base);
    // strtoull accepts a sign and would turn -1 into its largest value, so signs are refused by
    // hand. A stop before the end means trailing characters, as in `12a`.
    if (digits.empty() || *end != '\0' || digits[0] == '-' || digits[0] == '+') return false;
    // 70000 >> 16 is 1, so it does not fit 16 bits. A number too large for strtoull comes back as
    // its maximum and fails here too. The first test avoids a shift by the full width, which is
    // undefined.
    if (bits < 64 && n >> bits != 0) return false;
    value = static_cast<std::uint32_t>(n);
    return true;
}

// Splits a line into words; a double-quoted stretch belongs to its word without the quotes.
bool splitWords(std::string_view line, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Only trailing blanks were left; without this an empty word would be added.
        if (i == line.size()) break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            // A quote may open in the middle of a word: `name="Main Hall"` becomes the single word
            // `name=Main Hall`.
            if (line[i] == '"') {
                std::size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos) return false;
                // Copied as it stands, blanks included. A backslash is no escape here, so
                // `"D:\DATA\"` closes at its last quote.
                word.append(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                word.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

// A text setter that refuses a text longer than `limit` characters.
template <typename Record, std::size_t limit, void (Record::*setter)(std::string_view)>
bool setText(Record& r, std::string_view text) {
    // Too long a text is refused, not cut, and the record stays as it was.
    if (text.size() > limit) return false;
    (r.*setter)(text);
    return true;
}

template <typename Record, typename T, void (Record::*setter)(T)>
void setNumber(Record& r, std::uint32_t v) {
    (r.*setter)(static_cast<T>(v));
}

using wwiv::WwivConfig;
using wwiv::WwivNetSystem;
using wwiv::WwivStatus;
using wwiv::WwivSubboard;
using wwiv::WwivUser;

constexpr std::size_t DIR_LIMIT = wwiv::DIR_TEXT_SIZE - 1;

// Settings of a `system` line, as in `system number=7 data=D:\DATA\`. The paths need their
// trailing separator, since file names are appended to them directly.
const TextSetting<WwivConfig> CONFIG_TEXTS[] = {
    {"messages", setText<WwivConfig, DIR_LIMIT, &WwivConfig::setMessageDir>},
    {"data", setText<WwivConfig, DIR_LIMIT, &WwivConfig::setDataDir>},
    {"temp", setText<WwivConfig, DIR_LIMIT, &WwivConfig::setTempDir>},
};
const NumberSetting<WwivConfig> CONFIG_NUMBERS[] = {
    {"number", 16, setNumber<WwivConfig, std::uint16_t, &WwivConfig::setSystemNumber>},
    {"userlength", 16, setNumber<WwivConfig, std::uint16_t, &WwivConfig::setUserRecordLength>},
};

const NumberSetting<WwivStatus> STATUS_NUMBERS[] = {
    {"localposts", 16, setNumber<WwivStatus, std::uint16_t, &WwivStatus::setLocalPosts>},
    {"serial", 32, setNumber<WwivStatus, std::uint32_t, &WwivStatus::setNextMessageSerial>},
};

bool setKey(WwivSubboard& sub, std::string_view key) {
    // An empty `key=` is refused as well, so a sub without a key leaves the setting out.
    if (key.size() != 1) return false;
    sub.setKey(static_cast<std::uint8_t>(key[0]));
    return true;
}
const TextSetting<WwivSubboard> SUB_TEXTS[] = {
    {"name", setText<WwivSubboard, WwivSubboard::NAME_SIZE - 1, &WwivSubboard::setName>},
    {"key", setKey},
};
const NumberSetting<WwivSubboard> SUB_NUMBERS[] = {
    {"readsl", 8, setNumber<WwivSubboard, std::uint8_t, &WwivSubboard::setReadSl>},
    {"postsl", 8, setNumber<WwivSubboard, std::uint8_t, &WwivSubboard::setPostSl>},
    {"anony", 8, setNumber<WwivSubboard, std::uint8_t, &WwivSubboard::setAnonymity>},
    {"age", 8, setNumber<WwivSubboard, std::uint8_t, &WwivSubboard::setMinAge>},
    {"maxmsgs", 16, setNumber<WwivSubboard, std::uint16_t, &WwivSubboard::setMaxMessages>},
    {"access", 16, setNumber<WwivSubboard, std::uint16_t, &WwivSubboard::setAccessMask>},
    {"storage", 16, setNumber<WwivSubboard, std::uint16_t, &WwivSubboard::setStorageType>},
    {"nettype", 16, setNumber<WwivSubboard, std::uint16_t, &WwivSubboard::setNetType>},
};

// "sub:serial,sub:serial..."
bool setLastReads(WwivUser& user, std::string_view list) {
    // `2:100,5:0x200` sets sub 2 to 100 and sub 5 to 512. An empty list is accepted and changes
    // nothing.
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        std::size_t colon = item.find(':');
        std::uint32_t sub = 0, serial = 0;
        // Five bits hold the sub number to 0 through 31. Items ahead of a bad one have already
        // been stored when this returns false.
        if (colon == std::string_view::npos || !parseNumber(item.substr(0, colon), 5, sub) ||
            !parseNumber(item.substr(colon + 1), 32, serial))
            return false;
        user.setLastRead(static_cast<int>(sub), serial);
        // A comma at the very end leaves an empty list and is accepted; two commas in a row give
        // an empty item, which is refused for lack of a colon.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return true;
}
void setDeleted(WwivUser& user, std::uint32_t on) {
    // Touches the deleted bit alone. Settings apply from left to right, so `inactive=` before
    // `deleted` keeps its other bits, while after it sets the whole value anew.
    user.setInactiveFlags(
        static_cast<std::uint8_t>(on ? user.inactiveFlags() | wwiv::INACTIVE_DELETED
                                     : user.inactiveFlags() & ~wwiv::INACTIVE_DELETED));
}
const TextSetting<WwivUser> USER_TEXTS[] = {
    {"name", setText<WwivUser, WwivUser::NAME_SIZE - 1, &WwivUser::setName>},
    {"lastread", setLastReads},
};
const NumberSetting<WwivUser> USER_NUMBERS[] = {
    {"sl", 8, setNumber<WwivUser, std::uint8_t, &WwivUser::setSecurityLevel>},
    {"age", 8, setNumber<WwivUser, std::uint8_t, &WwivUser::setAge>},
    {"inactive", 8, setNumber<WwivUser, std::uint8_t, &WwivUser::setInactiveFlags>},
    {"deleted", 1, setDeleted},
    {"posts", 16, setNumber<WwivUser, std::uint16_t, &WwivUser::setTotalPosts>},
    {"today", 16, setNumber<WwivUser, std::uint16_t, &WwivUser::setPostsToday>},
    {"access", 16, setNumber<WwivUser, std::uint16_t, &WwivUser::setAccessBits>},
    {"restrict", 16, setNumber<WwivUser, std::uint16_t, &WwivUser::setRestrictions>},
    {"read", 32, setNumber<WwivUser, std::uint32_t, &WwivUser::setMessagesRead>},
    {"scan", 32, setNumber<WwivUser, std::uint32_t, &WwivUser::setScanMask>},
    {"netposts", 16, setNumber<WwivUser, std::uint16_t, &WwivUser::setNetPosts>},
};

const TextSetting<WwivNetSystem> NET_TEXTS[] = {
    {"phone", setText<WwivNetSystem, WwivNetSystem::PHONE_SIZE - 1, &WwivNetSystem::setPhone>},
    {"name", setText<WwivNetSystem, WwivNetSystem::NAME_SIZE - 1, &WwivNetSystem::setName>},
};

// Applies NAME=VALUE words to a record through its tables.
template <typename Record, std::size_t T, std::size_t N>
bool applySettings(Record& record, const std::vector<std::string>& words, std::size_t first,
                   const TextSetting<Record> (&texts)[T], const NumberSetting<Record> (&numbers)[N],
                   std::string& problem) {
    // `first` skips the keyword and any positional word: 1 for `system`, 2 for `sub` and its file
    // name.
    for (std::size_t w = first; w < words.size(); ++w) {
        const std::string& word = words[w];
        std::size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        // A bare word means 1, so `deleted` equals `deleted=1`. Only the first equals sign splits,
        // so a text value may contain others.
        std::string value = eq == std::string::npos ? "1" : word.substr(eq + 1);
        bool known = false, ok = false;
        // Both tables are searched to the end, so a name must occur once across the two; with a
        // duplicate both setters could run and the last result would count.
        for (const auto& s : texts)
            if (s.set && name == s.name) {
                known = true;
                ok = s.set(record, value);
            }
        for (const auto& s : numbers) {
            std::uint32_t n = 0;
            if (s.set && name == s.name) {
                known = true;
                ok = parseNumber(value, s.bits, n);
                if (ok) s.set(record, n);
            }
        }
        // Tested before `ok`, which is false for an unknown name too.
        if (!known) {
            problem = "unknown setting " + name;
            return false;
        }
        if (!ok) {
            problem = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

bool parseLine(const std::vector<std::string>& words, WwivDescription& d, std::string& problem) {
    const std::string& keyword = words[0];
    std::uint32_t n = 0;
    if (keyword == "system") {
        return applySettings(d.config, words, 1, CONFIG_TEXTS, CONFIG_NUMBERS, problem);
    }
    if (keyword == "status") {
        // An array cannot have zero elements, so a record without text settings gets one entry
        // with a null setter, which applySettings passes over.
        static const TextSetting<WwivStatus> none[] = {{"", nullptr}};
        return applySettings(d.status, words, 1, none, STATUS_NUMBERS, problem);
    }
    if (keyword == "level") {
        // rfind at position 0 tests for a prefix. `level 50 posts=20` passes, and substr(6) then
        // leaves `20`.
        if (words.size() != 3 || !parseNumber(words[1], 8, n) || words[2].rfind("posts=", 0) != 0) {
            problem = "expected: level LEVEL posts=N";
            return false;
        }
        std::uint32_t posts = 0;
        if (!parseNumber(words[2].substr(6), 16, posts)) {
            problem = "bad value for posts: " + words[2].substr(6);
            return false;
        }
        d.config.setMaxPostsPerDay(static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(posts));
        return true;
    }
    if (keyword == "sub") {
        // The search for an equals sign catches a forgotten file name: `sub name=General` would
        // otherwise create a sub called `name=General` if it were short enough.
        if (words.size() < 2 || words[1].size() > WwivSubboard::FILE_NAME_SIZE - 1 ||
            words[1].find('=') != std::string::npos) {
            problem = "expected: sub FILENAME (at most 8 characters) and settings";
            return false;
        }
        wwiv::WwivSubboard sub;
        sub.setFileName(words[1]);
        // The file name serves as the name until a `name=` setting replaces it, so this must come
        // before applySettings.
        sub.setName(words[1]);
        if (!applySettings(sub, words, 2, SUB_TEXTS, SUB_NUMBERS, problem)) return false;
        // Added only once its settings are all good. The order of the `sub` lines gives the subs
        // their numbers, from 0.
        d.subs.push_back(sub);
        return true;
    }
    if (keyword == "user") {
        // Fifteen bits allow user numbers 0 to 32767.
        if (words.size() < 2 || !parseNumber(words[1], 15, n)) {
            problem = "expected: user NUMBER and settings";
            return false;
        }
        // The first mention creates the user and a later line with the same number adds to that
        // record, whereas `sub` and `netsystem` lines append a new record each time.
        wwiv::WwivUser& user = d.users[static_cast<int>(n)];
        return applySettings(user, words, 2, USER_TEXTS, USER_NUMBERS, problem);
    }
    if (keyword == "netsystem") {
        static const NumberSetting<WwivNetSystem> none[] = {{"", 0, nullptr}};
        if (words.size() < 2 || !parseNumber(words[1], 16, n)) {
            problem = "expected: netsystem NUMBER and settings";
            return false;
        }
        wwiv::WwivNetSystem system;
        system.setSystemNumber(static_cast<std::uint16_t>(n));
        if (!applySettings(system, words, 2, NET_TEXTS, none, problem)) return false;
        d.netSystems.push_back(system);
        return true;
    }
    if (keyword == "dirs") {
        if (words.size() != 2 || !parseNumber(words[1], 16, n)) {
            problem = "expected: dirs COUNT";
            return false;
        }
        // A later `dirs` line replaces the count; createInstallation writes that many zeroed
        // records.
        d.dirCount = static_cast<int>(n);
        return true;
    }
    problem = "unknown keyword " + keyword;
    return false;
}

} // namespace

WwivDescription defaultDescription() {
    WwivDescription d;
    // Relative, so underBbs puts them below the main directory, and ending in a backslash because
    // file names follow directly.
    d.config.setMessageDir("MSGS\\");
    d.config.setDataDir("DATA\\");
    d.config.setTempDir("TEMP\\");
    d.config.setUserRecordLength(static_cast<std::uint16_t>(wwiv::USER_SIZE));
    return d;
}

bool parseDescription(const std::string& text, WwivDescription& description, std::string& problem) {
    std::size_t start = 0;
    // Blank and comment lines are counted too, so the number in a message matches the line in the
    // text.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        std::string_view line(text.data() + start,
                              (end == std::string::npos ? text.size() : end) - start);
        // A last line without a line end moves `start` to the end of the text, which stops the
        // loop.
        start = end == std::string::npos ? text.size() : end + 1;
        // Drops the carriage return of a CR LF line end, which would otherwise stick to the last
        // word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> words;
        if (!splitWords(line, words)) {
            problem = "line " + std::to_string(number) + ": unclosed quote";
            return false;
        }
        // A # starts a comment only at the first word; later in a line it is ordinary text. An
        // empty quoted first word reads as a null character here and fails in parseLine as an
        // unknown keyword.
        if (words.empty() || words[0][0] == '#') continue;
        if (!parseLine(words, description, problem)) {
            problem = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    return true;
}

} // namespace tidewwiv

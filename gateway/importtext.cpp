// Imported message text: the body conversion into WWIV's line conventions, INPUT.MSG, and the
// stored post text with its sender and date lines.
#include "gateway/importtext.h"

#include "ftn/text.h"
#include "gateway/gateway.h"
#include "platform/files.h"
#include "wwiv/msgbase.h"

#include <algorithm>
#include <array>

namespace gateway {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
using ftn::KLUDGE;
using ftn::SOFT_CR;
constexpr char CTRL_Z = '\x1A';
// A line the gateway had to break ends with 0x01 before its line end: it continues below.
constexpr std::string_view BROKEN_LINE_END = "\x01\r\n";

struct AttributeMarker {
    std::uint16_t mask;
    const char* marker;
};

// The marker line of a dead letter, in this order.
constexpr std::array<AttributeMarker, 7> ATTRIBUTE_MARKERS{{
    {ftn::ATTR_PRIVATE, " *P"},
    {ftn::ATTR_CRASH, " *CUT"},
    {ftn::ATTR_FILE_ATTACHED, " *ATT"},
    {ftn::ATTR_FILE_REQUEST, " *REQ"},
    {ftn::ATTR_RETURN_RECEIPT_REQ, " *Return Receipt Requested"},
    {ftn::ATTR_IS_RETURN_RECEIPT, " *IS Return Receipt"},
    {ftn::ATTR_FILE_UPDATE_REQ, " *File Update Request"},
}};

bool startsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The line being gathered: at most 162 characters and a line end of up to 3 bytes. The bytes
// are held as char8_t, which unlike char cannot stand for other objects, so storing one does
// not make the compiler read the packet reader's position from memory again.
class LineBuffer {
  public:
    void push(char c) { bytes_[size_++] = static_cast<char8_t>(c); }
    void append(std::string_view tail) {
        for (char c : tail)
            push(c);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
    void clear() { size_ = 0; }
    // For filling the line in place: the bytes, then the new size.
    char8_t* data() { return bytes_.data(); }
    void setSize(std::size_t size) { size_ = size; }

  private:
    std::array<char8_t, IMPORT_LINE_LIMIT + 3> bytes_;
    std::size_t size_ = 0;
};

// The text under construction and the rules it follows.
class TextAssembler {
  public:
    TextAssembler(const ImportTextRules& rules, platform::Console& out, std::string& text)
        : rules_(rules), out_(out), text_(text) {}

    bool tooBig() const { return tooBig_; }

    // A line that ended with CR (or the last one at the NUL): filtered and converted.
    void addHardLine(std::string_view line) {
        if (dropped(line)) {
            if (rules_.trace)
                out_.print("deleted %.*s", static_cast<int>(line.size()), line.data());
            return;
        }
        if (!line.empty() && line[0] == KLUDGE)
            add("^a", line.substr(1));
        else
            add({}, line);
    }

    // A line the gateway broke: stored as it is.
    void addBrokenLine(std::string_view line) { add({}, line); }

  private:
    bool dropped(std::string_view line) const {
        if (rules_.deadLetter) return false;
        if ((rules_.areaFlags & AREA_DROP_PATH_LINES) &&
            (startsWith(line, "SEEN-BY:") || startsWith(line, "\x01PATH:") ||
             startsWith(line, "\x01"
                              "EID:")))
            return true;
        return (rules_.areaFlags & AREA_DROP_ORIGIN) && startsWith(line, " * Origin: ");
    }

    // Adds `head` and `line` as one line, unless that carries the text beyond its limit.
    void add(std::string_view head, std::string_view line) {
        if (text_.size() + head.size() + line.size() > IMPORT_TEXT_LIMIT) {
            out_.print("Message too big\n");
            tooBig_ = true;
            return;
        }
        std::size_t start = text_.size();
        text_.append(head).append(line);
        if (rules_.trace)
            out_.print("%.*s", static_cast<int>(text_.size() - start), text_.data() + start);
    }

    const ImportTextRules& rules_;
    platform::Console& out_;
    std::string& text_;
    bool tooBig_ = false;
};

void appendHeaderLines(const ImportTextRules& rules, std::string& text) {
    if (rules.recipient.empty()) return;
    text += "To: ";
    text += rules.recipient;
    text += "\r\n";
    if (!rules.deadLetter) return;
    for (const auto& m : ATTRIBUTE_MARKERS)
        if (rules.attribute & m.mask) text += m.marker;
    text += "\r\n";
}

// The longest line a byte may join without a rule applying to it: 161 characters for most,
// so the 162nd is left to the line break; a blank only while it lands within the wrap column;
// none for CR, LF and soft CR.
constexpr std::array<std::uint8_t, 256> ORDINARY_BELOW = [] {
    std::array<std::uint8_t, 256> below{};
    below.fill(IMPORT_LINE_LIMIT - 1);
    below[static_cast<std::uint8_t>(' ')] = IMPORT_WRAP_COLUMN;
    for (char c : {CR, LF, SOFT_CR})
        below[static_cast<std::uint8_t>(c)] = 0;
    return below;
}();

// Moves the bytes no rule applies to straight from the packet into the line, until one that
// convertImportText must look at, byte by byte. The line's size stays in a local while the
// bytes are copied.
void takeOrdinaryBytes(BodySource& body, LineBuffer& line, char& previous) {
    char8_t* bytes = line.data();
    const std::size_t start = line.size();
    std::size_t size = start;
    body.takeWhile([&](std::uint8_t byte) {
        if (size >= ORDINARY_BELOW[byte]) return false;
        bytes[size++] = static_cast<char8_t>(byte);
        return true;
    });
    if (size == start) return;
    line.setSize(size);
    previous = static_cast<char>(bytes[size - 1]);
}

} // namespace

bool convertImportText(BodySource& body, const ImportTextRules& rules, platform::Console& out,
                       std::string& text) {
    text.clear();
    text.reserve(IMPORT_TEXT_LIMIT + 1024);
    appendHeaderLines(rules, text);

    TextAssembler assembler(rules, out, text);
    LineBuffer line;
    char previous = body.preceding();
    while (!assembler.tooBig()) {
        takeOrdinaryBytes(body, line, previous);
        int next = body.next();
        if (next == 0) break;
        char c = static_cast<char>(next);
        // A bare LF counts as a soft line end; the LF of a CR LF or soft-CR LF pair is dropped.
        if (c == LF && previous != CR && previous != SOFT_CR) c = SOFT_CR;
        previous = c;
        if (c == LF) continue;
        if (c == CR) {
            line.append("\r\n");
            assembler.addHardLine(line.view());
            line.clear();
        } else if (c == SOFT_CR || line.size() > IMPORT_LINE_LIMIT - 2) {
            if (c != SOFT_CR) line.push(c);
            line.append(BROKEN_LINE_END);
            assembler.addBrokenLine(line.view());
            line.clear();
        } else {
            line.push(c);
            if (c == ' ' && line.size() > IMPORT_WRAP_COLUMN) {
                line.append(BROKEN_LINE_END);
                assembler.addBrokenLine(line.view());
                line.clear();
            }
        }
    }
    if (!line.empty() && !assembler.tooBig()) assembler.addHardLine(line.view());
    if (text.empty() || text.back() != CTRL_Z) text += CTRL_Z;
    return !assembler.tooBig();
}

void appendTextLine(std::string& buffer, std::string_view line, std::size_t& position) {
    if (buffer.size() < position + line.size() + 2) buffer.resize(position + line.size() + 2);
    buffer.replace(position, line.size(), line);
    buffer[position + line.size()] = CR;
    buffer[position + line.size() + 1] = LF;
    position += line.size() + 2;
}

namespace {

std::string inputMessagePath(const Gateway& g) {
    return g.wwiv.config.tempDir() + INPUT_MSG_NAME;
}

// A file error the message base could not survive: reported on standard error, status 2.
void fileFailed(Gateway& g, const char* what, const std::string& path, int error) {
    g.out.printErr("error %s %s. errno=%d (%s)\n", what, path.c_str(), error,
                   platform::errorText(error).c_str());
    g.fail(STATUS_SPACE);
}

} // namespace

void buildImportText(Gateway& g, BodySource& body) {
    const ftn::PackedMessage& m = g.importRun.message;
    ImportTextRules rules;
    rules.recipient = m.toUserName;
    rules.attribute = m.header.attribute;
    rules.deadLetter = g.currentSubSlot == g.importRun.deadSubSlot;
    if (g.importRun.area >= 0)
        rules.areaFlags = g.config.gateAreas[static_cast<std::size_t>(g.importRun.area)].areaFlags;
    rules.trace = g.traceMode;

    std::string& text = g.importRun.text;
    if (!convertImportText(body, rules, g.out, text)) g.fail(STATUS_TEXT_SIZE);
    // INPUT.MSG is created for the packet's first message and rewritten for each next one;
    // finishing the packet deletes it when its text was posted (finishImportedText).
    const std::string path = inputMessagePath(g);
    int error = 0;
    platform::File& file = g.importRun.inputMessage;
    if (!file.isOpen()) file = platform::File::create(path, error);
    bool ok = file.isOpen() && file.writeAt(0, text.data(), text.size());
    // Rewritten in place: cut only when the last text was longer.
    if (ok && g.importRun.inputMessageLength > text.size())
        ok = file.setSize(static_cast<long>(text.size()));
    g.importRun.inputMessageLength = ok ? text.size() : 0;
    g.importRun.textSaved = false;
    if (!ok) {
        if (file.isOpen()) error = file.error();
        file.close();
        fileFailed(g, "writing", path, error);
    }
}

void finishImportedText(Gateway& g) {
    if (!g.importRun.inputMessage.isOpen()) return;
    g.importRun.inputMessage.close();
    g.importRun.inputMessageLength = 0;
    if (g.importRun.textSaved) platform::deleteFile(inputMessagePath(g));
}

void prepareImportedText(Gateway& g, std::string& text) {
    const ftn::PackedMessage& m = g.importRun.message;
    if (g.traceMode) g.out.print("Saving...\n");
    // INPUT.MSG holds exactly the bytes buildImportText wrote and checked: they are taken from
    // memory instead of being read back.
    const std::string& content = g.importRun.text;
    text.clear();
    text.reserve(content.size() + 1024);
    std::size_t position = 0;
    appendTextLine(text, m.fromUserName, position);
    appendTextLine(text, m.dateTime, position);
    text += content;
    if (text.back() != CTRL_Z) text += CTRL_Z;
}

bool saveImportedText(Gateway& g, std::string text, wwiv::MessagePointer& pointer,
                      const std::string& subFileName) {
    wwiv::MessageBase& base = g.importRun.base();
    switch (wwiv::saveMessageText(base, std::move(text), pointer, subFileName)) {
    case wwiv::StorageResult::Ok:
        break;
    case wwiv::StorageResult::SubFull:
        g.out.printErr("User %d: Sub %d is full: no room for the message text.\n",
                       g.currentUserNumber, g.currentSubSlot);
        g.fail(STATUS_SPACE);
        return false;
    default:
        fileFailed(g, "storing the text in", base.lastFailure.path, base.lastFailure.error);
        return false;
    }
    g.importRun.textSaved = true;
    return true;
}

} // namespace gateway

// The text of an imported message: the FidoNet body read from the inbound packet is reshaped into
// WWIV's line conventions ("To: " and marker lines in front, long lines broken with 0x01, kludges
// made visible as ^a, the area's SEEN-BY/PATH/EID and origin filters), written to INPUT.MSG in
// WWIV's temporary directory, and from there stored with the sender and date lines in front.
#pragma once

#include "ftn/packet.h"
#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wwiv {
struct MessagePointer;
}

namespace gateway {

struct Gateway;

// The most the assembled text ("To: ", marker and body lines) may hold.
constexpr std::size_t IMPORT_TEXT_LIMIT = 32000;
// Body lines hold at most this many characters before the gateway breaks them.
constexpr std::size_t IMPORT_LINE_LIMIT = 162;
// A blank that lands beyond this many characters breaks the line (word wrap).
constexpr std::size_t IMPORT_WRAP_COLUMN = 80;
constexpr const char* INPUT_MSG_NAME = "INPUT.MSG";

// areaFlags bits of a configured area: which FidoNet control lines its imports drop.
constexpr std::int16_t AREA_DROP_PATH_LINES = 1; // "SEEN-BY:", "^APATH:", "^AEID:"
constexpr std::int16_t AREA_DROP_ORIGIN = 2;     // " * Origin: "

// The bytes of a message body as the conversion reads them: first what was already read from
// the packet and has to be read again (a dead letter's first line), then the packet itself up
// to the text's NUL. Once the body has ended it gives 0 without touching the packet, so a
// message that has no body never reads into the next message.
class BodySource {
  public:
    explicit BodySource(ftn::PacketReader& reader) : reader_(reader) {}
    // Bytes to give before the packet's (the first line, terminator included).
    void replay(std::string bytes) {
        replay_ = std::move(bytes);
        replayPos_ = 0;
    }
    // The body is empty: nothing more is read.
    void markEnded() { ended_ = true; }
    // The byte read just before the body (the CR that ended the AREA line), so that the LF of
    // that line's CR LF is not taken for a bare LF. 0 when the body is the whole text.
    void setPreceding(char c) { preceding_ = c; }
    char preceding() const { return preceding_; }
    // The next byte, 0 at the NUL, at the end of the file or after a read error.
    int next() {
        if (replayPos_ < replay_.size()) return static_cast<std::uint8_t>(replay_[replayPos_++]);
        if (ended_) return 0;
        int c = held_;
        if (c == NOTHING_HELD)
            c = reader_.get();
        else
            held_ = NOTHING_HELD;
        if (c < 0) reader_.markTextCut();
        if (c <= 0) {
            ended_ = true;
            return 0;
        }
        return c;
    }
    // Hands the packet's next bytes to `take(byte)` straight from the reader, as long as it
    // accepts them (returns true) and they are not the NUL: the first byte refused (or the NUL,
    // or the end of the file) is held back for next(). Nothing is read while replayed bytes
    // remain, after the end, or while a byte is held back, so next() and takeWhile() together
    // read the packet exactly as far as next() alone would.
    template <typename Take> void takeWhile(Take take) {
        if (held_ != NOTHING_HELD || ended_ || replayPos_ < replay_.size()) return;
        ftn::PacketReader& reader = reader_;
        for (;;) {
            // The bytes already in the reader's buffer, in one run.
            std::size_t count = 0;
            const std::uint8_t* run = reader.buffered(count);
            std::size_t taken = 0;
            while (taken < count && run[taken] != 0 && take(run[taken]))
                ++taken;
            reader.consume(taken);
            if (taken < count) {
                held_ = reader.get(); // the byte refused, or the NUL
                return;
            }
            // The buffer is used up: the next byte refills it.
            int c = reader.get();
            if (c <= 0 || !take(static_cast<std::uint8_t>(c))) {
                held_ = c;
                return;
            }
        }
    }

  private:
    static constexpr int NOTHING_HELD = -2; // get() gives -1 to 255
    ftn::PacketReader& reader_;
    std::string replay_;
    std::size_t replayPos_ = 0;
    int held_ = NOTHING_HELD;
    bool ended_ = false;
    char preceding_ = 0;
};

// What the conversion needs to know of the current message.
struct ImportTextRules {
    std::string recipient; // toUserName as the import holds it (dead-letter suffix included)
    std::uint16_t attribute = 0;
    bool deadLetter = false;
    std::int16_t areaFlags = 0; // of the area that claimed the message; unused for a dead letter
    bool trace = false;
};

// Builds the text that INPUT.MSG holds: the "To: " and marker lines, the converted body, the
// final Ctrl-Z. Returns false after printing "Message too big\n" when a line would carry it
// beyond IMPORT_TEXT_LIMIT; `text` then holds what was gathered, with its Ctrl-Z.
bool convertImportText(BodySource& body, const ImportTextRules& rules, platform::Console& out,
                       std::string& text);

// Copies the line and CR LF to the buffer at `position` (growing it as needed) and advances the
// position by the line's length plus 2.
void appendTextLine(std::string& buffer, std::string_view line, std::size_t& position);

// Reads the current message's body from `body`, converts it and writes tempDir + INPUT.MSG.
// runStatus 8 when the text is too big (INPUT.MSG still holds what was gathered), 2 when
// INPUT.MSG cannot be written.
void buildImportText(Gateway& gw, BodySource& body);

// The end of a packet's import: INPUT.MSG is closed, and deleted when its text was posted (a
// message that was not posted leaves its text there, as WWIV does).
void finishImportedText(Gateway& gw);

// The stored text of the current message, in two steps so that the import learns its length
// before it changes anything: prepareImportedText gives INPUT.MSG's text with the sender and date
// lines in front, as it will be stored; saveImportedText stores it in the sub `subFileName`
// (pointer in: storageType, out: location) and marks INPUT.MSG for deletion when the packet is
// finished (finishImportedText), false with runStatus 2 when the message base refuses the text.
void prepareImportedText(Gateway& gw, std::string& text);
bool saveImportedText(Gateway& gw, std::string text, wwiv::MessagePointer& pointer,
                      const std::string& subFileName);

} // namespace gateway

// tidepkt post: builds one packed message from the command line and the input text, and writes
// it into a new packet or over the end marker of an existing one.
#include "tools/tidepkt/pktpost.h"

#include "ftn/packet.h"
#include "ftn/text.h"
#include "platform/files.h"
#include "tools/tidepkt/pktformat.h"
#include "tools/tidepkt/tidepkt.h"

#include <functional>
#include <map>

namespace tidepkt {
namespace {

// Turns the arguments of "post" into a PostRequest and writes the message it describes.
// parsePostArgs looks up each option in a table of setters, which check and store the value.
// postMessage then has prepare settle the addresses and the place in the file, reads the text and
// the date, builds all the message bytes in memory and only then writes them. A Target carries
// what prepare found, including the old end of an existing packet, from which undoWrite restores
// the file when the write fails.
constexpr char CR = '\r';
constexpr char LF = '\n';
using ftn::KLUDGE;

using Setter = std::function<bool(PostRequest&, const std::string&)>;

// Makes a setter for one address option from two member pointers, so the four address options
// share one parser. The zone has a field of its own because the NodeAddress built here goes into
// net and node fields only.
Setter address(std::optional<ftn::NodeAddress> PostRequest::*field,
               std::int16_t PostRequest::*zoneField) {
    return [field, zoneField](PostRequest& r, const std::string& v) {
        ftn::NodeAddress a;
        // Parsed into a local, so that a bad address leaves the optional field unset.
        if (!parseNodeAddress(v, a, &(r.*zoneField))) return false;
        r.*field = a;
        return true;
    };
}

// For std::string and std::optional<std::string> fields.
template <class Field> Setter assign(Field PostRequest::*field) {
    // Accepts any text. When an option is given twice, the later value replaces the earlier one.
    return [field](PostRequest& r, const std::string& v) {
        r.*field = v;
        return true;
    };
}

// Collects every use of an option in command line order, which is the order the lines get in the
// message.
Setter repeated(std::vector<std::string> PostRequest::*field) {
    return [field](PostRequest& r, const std::string& v) {
        (r.*field).push_back(v);
        return true;
    };
}

// A 16-bit word: hexadecimal (with or without 0x) or decimal, the whole text.
bool parseWord16(std::string v, int base, std::uint16_t& word) {
    // "0x0101" becomes "0101". A bare "0x" is too short to be stripped and is refused below,
    // because x is not a digit.
    if (base == 16 && v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = v.substr(2);
    // Five characters are enough for 65535 and keep the sum far from overflowing. Leading zeros
    // count towards the length, so "000001" is refused.
    if (v.empty() || v.size() > 5) return false;
    unsigned long value = 0;
    for (char c : v) {
        // 99 is above both bases in use, so signs, spaces and other characters fail the same test
        // as a digit too large for the base, such as "a" in a decimal number.
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return false;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    // Five characters can still exceed 16 bits, as decimal 70000 or hexadecimal 10000 do. The word
    // is set only after this check, so a refused value leaves the default alone.
    if (value > 0xFFFF) return false;
    word = static_cast<std::uint16_t>(value);
    return true;
}

const std::map<std::string, Setter>& options() {
    // Built on the first call and shared by later ones. The setters hold no request of their own;
    // the one to fill is passed in with each call.
    static const std::map<std::string, Setter> table = {
        {"--from-node", address(&PostRequest::fromNode, &PostRequest::fromZone)},
        {"--to-node", address(&PostRequest::toNode, &PostRequest::toZone)},
        {"--packet-from", address(&PostRequest::packetFrom, &PostRequest::packetFromZone)},
        {"--packet-to", address(&PostRequest::packetTo, &PostRequest::packetToZone)},
        {"--from", assign(&PostRequest::fromName)},
        {"--to", assign(&PostRequest::toName)},
        {"--subject", assign(&PostRequest::subject)},
        {"--date",
         [](PostRequest& r, const std::string& v) {
             // Only the check matters here. The text is kept as written, and postMessage parses it
             // again for the packet header.
             platform::TimeParts parts;
             if (!parseFtsDate(v, parts)) return false;
             r.date = v;
             return true;
         }},
        {"--attr",
         [](PostRequest& r, const std::string& v) { return parseWord16(v, 16, r.attribute); }},
        {"--cost", [](PostRequest& r, const std::string& v) { return parseWord16(v, 10, r.cost); }},
        {"--area", assign(&PostRequest::area)},
        {"--kludge", repeated(&PostRequest::kludges)},
        {"--origin", assign(&PostRequest::origin)},
        {"--seen-by", repeated(&PostRequest::seenBy)},
        {"--path", repeated(&PostRequest::paths)},
        {"--text-file", assign(&PostRequest::textFile)},
    };
    return table;
}

// Only a note: the value is still written at full length.
void noteLongField(platform::Console& console, const char* name, const std::string& value,
                   std::size_t limit) {
    if (value.size() > limit)
        console.printErr("tidepkt: note: the %s has %zu characters; readers keep the first %zu\n",
                         name, value.size(), limit);
}

// Where the message goes. An existing file is opened; a packet in it (`existing`) gets the
// message at its append point, over its end marker or its damaged tail.
struct Target {
    // Stays false for a missing file and for an empty one, since both need a packet header first.
    bool existing = false;
    ftn::PacketAppender packet;
    long size = 0;
    // Its length also gives the append point back: size minus tail length.
    std::string tail;            // the bytes from the append point on, put back on failure
    ftn::NodeAddress orig, dest; // message addresses
    ftn::NodeAddress packetOrig, packetDest; // header of a new packet
    std::int16_t origZone = 0, destZone = 0; // its zone words
};

// Reads exactly `bytes.size()` bytes at `offset`; false on a read error or a short file.
bool readExactly(platform::File& file, long offset, std::string& bytes) {
    return file.readAt(offset, bytes.data(), bytes.size()) == bytes.size();
}

int fileError(platform::Console& console, const char* what, const std::string& path, int error) {
    console.printErr("tidepkt: cannot %s %s: errno=%d (%s)\n", what, path.c_str(), error,
                     platform::errorText(error).c_str());
    return EXIT_ERROR;
}

// Resolves the addresses of a new packet. Returns -1 when ready, else an exit status.
int prepareNew(const PostRequest& r, platform::Console& console, Target& t) {
    if (!r.fromNode && !r.packetFrom)
        return usageError(console, "a new packet needs --from-node (or --packet-from)");
    if (!r.toNode && !r.packetTo)
        return usageError(console, "a new packet needs --to-node (or --packet-to)");
    // Each side falls back on the other kind of address, here and in the next lines. With only
    // --packet-from 250/1, the message comes from 250/1 as well; with only --from-node, the header
    // takes that address.
    t.orig = r.fromNode ? *r.fromNode : *r.packetFrom;
    t.dest = r.toNode ? *r.toNode : *r.packetTo;
    t.packetOrig = r.packetFrom.value_or(t.orig);
    t.packetDest = r.packetTo.value_or(t.dest);
    // The header's zones come from the addresses it is made of; a side without a zone of its
    // own is taken to be in the other side's zone (one zone, as the suite routes).
    t.origZone = r.packetFrom ? r.packetFromZone : r.fromZone;
    // The zone belongs to the address in use. With --packet-from 250/1 and --from-node 2:250/3 the
    // origin zone starts as 0, not 2, because the packet address names none.
    t.destZone = r.packetTo ? r.packetToZone : r.toZone;
    // Zones 2 and 0 become 2 and 2. Two different zones are kept, and when neither side names one
    // both stay 0.
    if (t.origZone == 0) t.origZone = t.destZone;
    if (t.destZone == 0) t.destZone = t.origZone;
    return -1;
}

// Finds where the message goes in the open packet, takes the default message addresses from
// its header and reports any damage the message replaces. Returns -1 when ready.
int prepareExisting(const PostRequest& r, platform::Console& console, Target& t) {
    if (!t.packet.holdsHeader()) {
        console.printErr("tidepkt: %s is not a packet: shorter than a 58-byte packet header\n",
                         r.file.c_str());
        return EXIT_ERROR;
    }
    long appendAt = t.packet.appendPoint();
    std::string header(ftn::PACKET_HEADER_SIZE, '\0');
    // In a 200-byte packet with its end marker at offset 198, the tail is the 2 bytes of that
    // marker.
    t.tail.resize(static_cast<std::size_t>(t.size - appendAt));
    if (!readExactly(t.packet.file(), 0, header) || !readExactly(t.packet.file(), appendAt, t.tail))
        return fileError(console, "read", r.file, t.packet.file().error());
    ftn::PacketHeader h = ftn::decodePacketHeader(
        reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    // Each side is defaulted separately, so --to-node alone changes the destination and keeps the
    // header's origin.
    t.orig = r.fromNode.value_or(ftn::NodeAddress{h.origNet, h.origNode});
    t.dest = r.toNode.value_or(ftn::NodeAddress{h.destNet, h.destNode});
    // A tail that is exactly the end marker is the normal case and gives no note.
    if (t.tail.empty())
        console.printErr("tidepkt: note: %s has no end marker; the message follows its last "
                         "complete message\n",
                         r.file.c_str());
    else if (t.tail != ftn::END_MARKER)
        console.printErr("tidepkt: note: %s has %zu damaged bytes from offset %ld; the message "
                         "replaces them\n",
                         r.file.c_str(), t.tail.size(), appendAt);
    if (r.packetFrom || r.packetTo)
        console.printErr("tidepkt: note: --packet-from and --packet-to only apply to a new packet; "
                         "the header of %s is kept\n",
                         r.file.c_str());
    // Set last, so it is true only when the header and the tail have been read. postMessage then
    // writes no header.
    t.existing = true;
    return -1;
}

// Opens an existing file (an empty one becomes a new packet) or resolves a new packet.
int prepare(const PostRequest& r, platform::Console& console, Target& t) {
    // A missing file leaves t.packet closed, which is how postMessage later knows that it has to
    // create the file.
    if (!platform::fileExists(r.file)) return prepareNew(r, console, t);
    // Opening finds the append point; a read error there is reported as one.
    if (int error = t.packet.openExisting(r.file))
        return fileError(console, t.packet.readFailed() ? "read" : "open", r.file, error);
    t.size = t.packet.openedLength();
    // An empty file is open but has no header to take addresses from, so it needs the same options
    // as a new packet.
    return t.size == 0 ? prepareNew(r, console, t) : prepareExisting(r, console, t);
}

// After a failed write: an opened file gets its old tail and length back, a created one goes.
void undoWrite(const PostRequest& r, Target& t, bool created) {
    platform::File& file = t.packet.file();
    if (created) {
        t.packet.close();
        platform::deleteFile(r.file);
        return;
    }
    // With an old size of 200 and a 2-byte tail this is 198. For a file that was empty, size and
    // tail are both 0, so it is cut back to nothing.
    long at = t.size - static_cast<long>(t.tail.size());
    // The message may have made the file longer, so after the tail is back the length is set to
    // cut off the rest.
    if (file.seek(at) && file.write(t.tail)) file.setSize(t.size);
}

} // namespace

bool parsePostArgs(const std::vector<std::string>& args, std::size_t first, PostRequest& request,
                   std::string& problem) {
    // A flag of its own, because an empty argument counts as FILE too and request.file could not
    // show that.
    bool haveFile = false;
    // args[first] is the command itself. On failure the request may already hold the options read
    // before the bad one.
    for (std::size_t i = first + 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            if (haveFile) {
                problem = "post takes one FILE, got another argument: " + arg;
                return false;
            }
            request.file = arg;
            haveFile = true;
            continue;
        }
        // Only the first "=" splits, so "--subject=a=b" gives the value "a=b". Without one, substr
        // takes the whole argument as the name.
        std::size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        auto option = options().find(name);
        if (option == options().end()) {
            problem = "unknown option " + name;
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a value may itself begin with
            // "--".
            value = args[++i];
        } else {
            problem = "option " + name + " needs a value";
            return false;
        }
        // The strings end at a NUL in the packet, so a NUL inside a value would shift all the
        // fields after it. It is tested first, and the setter then does not run.
        if (value.find('\0') != std::string::npos || !option->second(request, value)) {
            problem = "bad value for " + name + ": " + value;
            return false;
        }
    }
    if (!haveFile) {
        problem = "post needs a FILE";
        return false;
    }
    return true;
}

std::string buildMessageText(const PostRequest& r, std::string_view input) {
    std::string body;
    if (r.area) body += "AREA:" + *r.area + "\r\n";
    for (const auto& kludge : r.kludges)
        body += KLUDGE + kludge + "\r\n";
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Looks back in the input, not in the body: two LFs in a row become two CRs, whereas in
        // the body the second would seem to follow a CR and stay. "a LF b CR LF" becomes "a CR b
        // CR LF".
        bool loneLf = input[i] == LF && (i == 0 || input[i - 1] != CR);
        body.push_back(loneLf ? CR : input[i]);
    }
    bool trailer = r.origin || !r.seenBy.empty() || !r.paths.empty();
    // Without this, text that ends in the middle of a line would run into the first trailer line.
    // Text with no trailer keeps its end as it is.
    if (trailer && !body.empty() && !isTextLineEnd(body.back())) body.push_back(CR);
    if (r.origin) body += " * Origin: " + *r.origin + "\r\n";
    for (const auto& line : r.seenBy)
        body += "SEEN-BY: " + line + "\r\n";
    for (const auto& line : r.paths)
        body += KLUDGE + std::string("PATH: ") + line + "\r\n";
    return body;
}

std::string buildPackedMessage(const PostRequest& r, ftn::NodeAddress orig, ftn::NodeAddress dest,
                               const std::string& dateTime, const std::string& text) {
    ftn::PackedMessageHeader header;
    header.origNode = orig.node;
    header.destNode = dest.node;
    header.origNet = orig.net;
    header.destNet = dest.net;
    header.attribute = r.attribute;
    header.cost = r.cost;
    std::string bytes;
    ftn::appendMessageHeader(bytes, header);
    // The order is fixed by the packet format, and listMessage reads it back the same way: the
    // to-name comes before the from-name.
    ftn::appendField(bytes, dateTime);
    ftn::appendField(bytes, r.toName);
    ftn::appendField(bytes, r.fromName);
    ftn::appendField(bytes, r.subject);
    ftn::appendField(bytes, text);
    return bytes;
}

int postMessage(const PostRequest& r, platform::Console& console, std::string_view standardInput) {
    Target t;
    int status = prepare(r, console, t);
    // Any status of 0 or more ends the run here, with its message already printed; -1 means the
    // target is ready.
    if (status >= 0) return status;

    int error = 0;
    std::string inputPath = r.textFile ? *r.textFile : std::string(standardInput);
    std::string input;
    // A text file must be a regular file; standard input may be a pipe or a terminal.
    bool read = r.textFile ? platform::readWholeFile(inputPath, input, error)
                           : platform::readWholeStream(inputPath, input, error);
    if (!read) return fileError(console, "read the message text from", inputPath, error);
    // The first NUL ends the text in a packet, so what follows would be read as the next message's
    // type word. Option values need no check here, since parsePostArgs refuses a NUL in them.
    if (std::size_t nul = input.find('\0'); nul != std::string::npos) {
        console.printErr("tidepkt: the message text holds a NUL byte (byte %zu); a packed message "
                         "cannot carry it\n",
                         nul);
        return EXIT_ERROR;
    }

    platform::TimeParts when;
    std::string dateTime;
    if (r.date) {
        // The result is not tested because the --date setter has already accepted this text. The
        // call fills `when` for the header of a new packet.
        parseFtsDate(*r.date, when);
        dateTime = *r.date;
    } else {
        // One reading of the clock serves the message and the header, so the two dates agree.
        when = platform::localTime(platform::now());
        dateTime = formatFtsDate(when);
    }
    noteLongField(console, "to-name", r.toName, ftn::TO_NAME_LIMIT);
    noteLongField(console, "from-name", r.fromName, ftn::FROM_NAME_LIMIT);
    noteLongField(console, "subject", r.subject, ftn::SUBJECT_LIMIT);

    std::string message =
        buildPackedMessage(r, t.orig, t.dest, dateTime, buildMessageText(r, input));
    // Taken before the write, which moves the append point.
    long at = t.existing ? t.packet.appendPoint() : 0;
    // An empty file is already open, so it does not count as created and is not deleted after a
    // failed write.
    bool created = !t.packet.isOpen();
    if (created) {
        error = t.packet.create(r.file);
        if (error != 0) return fileError(console, "create", r.file, error);
    }
    // Depends on `existing` and not on `created`, so that an empty file gets its header as well.
    if (!t.existing) {
        ftn::PacketHeader made = ftn::makePacketHeader(t.packetOrig, t.packetDest, when);
        ftn::setPacketZones(made, t.origZone, t.destZone);
        auto header = ftn::encodePacketHeader(made);
        t.packet.startAfresh(
            std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    }
    if ((error = t.packet.write(message, true)) != 0) {
        undoWrite(r, t, created);
        return fileError(console, "write", r.file, error);
    }
    // The append point is now behind the new message. A 100-byte message at offset 198 moves it to
    // 298, and the end marker makes the file 300 bytes.
    long newSize = t.packet.appendPoint() + static_cast<long>(ftn::END_MARKER.size());
    // Closing can bring up a write error that did not show before, so success is reported only
    // after it.
    if ((error = t.packet.close()) != 0) {
        if (created) platform::deleteFile(r.file);
        return fileError(console, "write", r.file, error);
    }
    console.print("Wrote a %zu-byte message at offset %ld of %s (%s packet, now %ld bytes)\n",
                  message.size(), t.existing ? at : static_cast<long>(ftn::PACKET_HEADER_SIZE),
                  r.file.c_str(), t.existing ? "existing" : "new", newSize);
    return EXIT_DONE;
}

} // namespace tidepkt

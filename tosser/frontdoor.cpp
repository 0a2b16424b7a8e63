// FrontDoor-style announcement of a bundle: a stored file-attach netmail "%s%d.MSG" (the
// FTS-0001 stored message layout, 191 bytes with an empty text) in the FRONTDOOR directory.
#include "tosser/frontdoor.h"

#include "ftn/naming.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "tosser/tosser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace tosser {
namespace {

constexpr std::size_t FROM_FIELD = 36;
constexpr std::size_t TO_FIELD = 36;
constexpr std::size_t SUBJECT_FIELD = 72;
constexpr std::size_t DATE_FIELD = 20;
constexpr std::size_t FILL_FIELD = 8;
constexpr const char* MESSAGE_TO = "Sysop";
constexpr int FIRST_MESSAGE_NUMBER = 2;

// Private, file attached, kill/sent; crash and hold by the flavour.
constexpr std::uint16_t ATTRIBUTE_BASE = 0x0091;
constexpr std::uint16_t ATTRIBUTE_CRASH = 0x0002;
constexpr std::uint16_t ATTRIBUTE_HOLD = 0x0200;

const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A zero-padded fixed field: the text cut so that at least one zero byte ends it.
void appendField(std::string& out, const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width - 1);
    field.resize(width, '\0');
    out += field;
}

// "DD Mon YY  HH:MM:SS".
std::string storedDate(const platform::TimeParts& t) {
    int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
    char date[32];
    std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", t.day % 100,
                  MONTH_NAMES[month], t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return date;
}

std::uint16_t word(std::int16_t value) {
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string frontDoorMessage(const std::string& subject, ftn::NodeAddress own,
                             ftn::NodeAddress dest, char flowLetter,
                             const platform::TimeParts& local) {
    std::uint16_t attribute = ATTRIBUTE_BASE;
    if (flowLetter == 'C') attribute |= ATTRIBUTE_CRASH;
    if (flowLetter == 'H') attribute |= ATTRIBUTE_HOLD;

    std::string m;
    m.reserve(FRONTDOOR_MESSAGE_SIZE);
    appendField(m, PRODUCT_NAME, FROM_FIELD);
    appendField(m, MESSAGE_TO, TO_FIELD);
    appendField(m, subject, SUBJECT_FIELD);
    appendField(m, storedDate(local), DATE_FIELD);
    platform::append16(m, 0); // timesRead
    platform::append16(m, word(dest.node));
    platform::append16(m, word(own.node));
    platform::append16(m, 0); // cost
    platform::append16(m, word(own.net));
    platform::append16(m, word(dest.net));
    m.append(FILL_FIELD, '\0');
    platform::append16(m, 0); // replyTo
    platform::append16(m, attribute);
    platform::append16(m, 0); // nextReply
    m.push_back('\0');        // the empty text
    return m;
}

namespace {

// The bytes of a file, at most `limit` of them; false when it cannot be read. Opened for reading
// only: the stored messages are the mailer's, and may be read-only to us.
bool readStart(const platform::HostPath& path, std::string& bytes, std::size_t limit) {
    int error = 0;
    platform::File file = platform::File::openRead(path.path, error);
    if (!file.isOpen()) return false;
    bytes.assign(limit, '\0');
    std::size_t got = file.readAt(0, bytes.data(), limit);
    bytes.resize(got);
    return file.error() == 0;
}

std::vector<platform::FoundFile> storedMessages(const Tosser& t) {
    std::vector<platform::FoundFile> files;
    int error = 0;
    platform::listFoundFiles(t.config.frontDoorPath + "*.MSG", files, error);
    return files;
}

} // namespace

bool postFrontDoorMessage(Tosser& t, const std::string& subject, ftn::NodeAddress dest,
                          char flowLetter, std::string& name) {
    // The first number without a file; one that a mailer takes in between moves us on.
    platform::File file;
    int error = EEXIST;
    for (int number = FIRST_MESSAGE_NUMBER; error == EEXIST && number < INT_MAX; ++number) {
        name = ftn::frontDoorMessageName(t.config.frontDoorPath, number);
        if (platform::fileExists(name)) continue;
        file = platform::File::createExclusive(name, error);
    }
    if (!file.isOpen()) {
        t.out.print("error opening %s. errno=%d\n", name.c_str(), error);
        t.fail(EXIT_CONFIG);
        name.clear();
        return false;
    }
    // Written whole at once: the mailer never finds it half written (the run's last durability
    // barrier puts it on the disk).
    std::string bytes = frontDoorMessage(subject, t.config.myAddress, dest, flowLetter,
                                         platform::localTime(platform::now()));
    bool written = file.write(bytes);
    error = file.error();
    if (!file.close() && written) {
        written = false;
        error = file.error();
    }
    if (!written) {
        // A cut-off message would confuse the mailer.
        t.out.print("error writing %s. errno=%d (%s)\n", name.c_str(), error,
                    platform::errorText(error).c_str());
        platform::deleteFile(name);
        t.fail(EXIT_CONFIG);
        name.clear();
        return false;
    }
    return true;
}

bool frontDoorAttaches(const Tosser& t, const std::string& subject) {
    std::string wanted(SUBJECT_FIELD, '\0');
    wanted.replace(0, std::min(subject.size(), SUBJECT_FIELD - 1), subject, 0, SUBJECT_FIELD - 1);
    for (const platform::FoundFile& f : storedMessages(t)) {
        std::string bytes;
        if (!readStart(f.host, bytes, FRONTDOOR_MESSAGE_SIZE)) continue;
        if (bytes.size() >= FROM_FIELD + TO_FIELD + SUBJECT_FIELD &&
            bytes.compare(FROM_FIELD + TO_FIELD, SUBJECT_FIELD, wanted) == 0)
            return true;
    }
    return false;
}

void removeCutFrontDoorMessages(Tosser& t) {
    std::string ours = frontDoorMessage("", {}, {}, 'H', {}).substr(0, FROM_FIELD);
    for (const platform::FoundFile& f : storedMessages(t)) {
        std::string bytes;
        if (!readStart(f.host, bytes, FRONTDOOR_MESSAGE_SIZE)) continue;
        // Shorter than a whole message and no more than our own beginning: a file an earlier
        // version of this program reserved or was writing when it was killed.
        if (bytes.size() >= FRONTDOOR_MESSAGE_SIZE) continue;
        if (ours.compare(0, std::min(bytes.size(), ours.size()), bytes, 0,
                         std::min(bytes.size(), ours.size())) != 0)
            continue;
        if (platform::deleteFile(f.host) == 0)
            t.out.printErr("removed the cut-off message %s%s\n", t.config.frontDoorPath.c_str(),
                           f.name.c_str());
    }
}

} // namespace tosser

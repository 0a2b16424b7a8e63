// FrontDoor-style announcement of a bundle: a stored file-attach netmail "%s%d.MSG" (the
// FTS-0001 stored message layout, 191 bytes with an empty text) in the FRONTDOOR directory.
#include "tosser/frontdoor.h"

#include "platform/bytes.h"
#include "ftn/naming.h"
#include "platform/files.h"
#include "tosser/tosser.h"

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
                  MONTH_NAMES[month], t.year % 100, t.hour % 100, t.minute % 100,
                  t.second % 100);
    return date;
}

std::uint16_t word(std::int16_t value) { return static_cast<std::uint16_t>(value); }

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
    m.push_back('\0');   // the empty text
    return m;
}

bool reserveFrontDoorMessage(Tosser& t, FrontDoorReservation& reservation) {
    std::string name;
    int error = 0;
    for (int number = FIRST_MESSAGE_NUMBER; number < INT_MAX; ++number) {
        name = ftn::frontDoorMessageName(t.config.frontDoorPath, number);
        if (platform::fileExists(name)) continue;
        // Exclusive: a message the mailer writes under this number at the same moment is kept,
        // and the next free number is taken instead.
        reservation.file = platform::File::createExclusive(name, error);
        if (reservation.file.isOpen() || error != EEXIST) break;
    }
    if (!reservation.file.isOpen()) {
        t.out.print("error opening %s. errno=%d\n", name.c_str(), error);
        t.fail(EXIT_CONFIG);
        return false;
    }
    reservation.name = name;
    return true;
}

void writeFrontDoorMessage(Tosser& t, FrontDoorReservation& reservation,
                           const std::string& subject, ftn::NodeAddress dest, char flowLetter) {
    if (t.testMode) {
        t.out.print("-----------> Making new MSG file\n");
        t.out.print("-----------> MSG file = %s\n", reservation.name.c_str());
    }
    std::string bytes = frontDoorMessage(subject, t.config.myAddress, dest, flowLetter,
                                         platform::localTime(platform::now()));
    platform::File& file = reservation.file;
    bool written = file.write(bytes);
    int error = file.error();
    if (!file.close() && written) {
        written = false;
        error = file.error();
    }
    if (!written) {
        // A cut-off message would confuse the mailer.
        t.out.print("error writing %s. errno=%d\n", reservation.name.c_str(), error);
        platform::deleteFile(reservation.name);
        t.fail(EXIT_CONFIG);
    }
}

void dropFrontDoorMessage(FrontDoorReservation& reservation) {
    if (!reservation.file.isOpen()) return;
    reservation.file.close();
    platform::deleteFile(reservation.name);
}

} // namespace tosser

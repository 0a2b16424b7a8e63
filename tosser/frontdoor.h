// FrontDoor-style announcement of a bundle: the stored file-attach message that names it, and
// the reservation of its "first free number" file before the archiver runs.
#pragma once

#include "ftn/address.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstddef>
#include <string>

namespace tosser {

struct Tosser;

// Room for a bundle path in the subject field of a FrontDoor message (72 bytes with its zero).
constexpr std::size_t FRONTDOOR_SUBJECT_FIT = 71;
// Size of a FrontDoor stored message with an empty text.
constexpr std::size_t FRONTDOOR_MESSAGE_SIZE = 191;

// The FrontDoor stored message that attaches `subject` (a bundle path) for `dest`; `flowLetter`
// is 'C', 'H' or 'F' and decides the crash and hold attributes.
std::string frontDoorMessage(const std::string& subject, ftn::NodeAddress own,
                             ftn::NodeAddress dest, char flowLetter,
                             const platform::TimeParts& local);
// A stored message file taken for a new bundle before the archiver runs, so that a file that
// cannot be created never leaves an archived bundle without its announcement.
struct FrontDoorReservation {
    platform::File file;
    std::string name;
};
// Creates the file under the first free number from 2 in the FRONTDOOR directory. False (exit
// status 1, with its message) when it cannot be created.
bool reserveFrontDoorMessage(Tosser& tosser, FrontDoorReservation& reservation);
// Writes the message for `dest` into the reserved file. Exit status 1 when that fails.
void writeFrontDoorMessage(Tosser& tosser, FrontDoorReservation& reservation,
                           const std::string& subject, ftn::NodeAddress dest, char flowLetter);
// Gives the reserved number back (the archiver failed).
void dropFrontDoorMessage(FrontDoorReservation& reservation);

} // namespace tosser

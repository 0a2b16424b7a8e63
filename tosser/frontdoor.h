// FrontDoor-style announcement of a bundle: the stored file-attach message that names it, stored
// whole under its "first free number" before the archiver runs, and the checks a later run makes
// after an interrupted one.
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
// Stores the message for `dest` attaching `subject` (a bundle path) under the first free number
// from 2 in the FRONTDOOR directory, created exclusively and written whole at once. False (exit
// status 1, with its message) when it cannot be stored; else `name` is the message file.
bool postFrontDoorMessage(Tosser& tosser, const std::string& subject, ftn::NodeAddress dest,
                          char flowLetter, std::string& name);
// True when a stored message of the FRONTDOOR directory attaches `subject`.
bool frontDoorAttaches(const Tosser& tosser, const std::string& subject);
// Removes the stored messages that a killed run left cut off (empty or shorter than a whole
// message, holding no more than a message of ours begins with).
void removeCutFrontDoorMessages(Tosser& tosser);

} // namespace tosser

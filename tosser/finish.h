// Outbound finishing: ARCmail nodes' packets go to the archiver and the bundles are announced
// to a Binkley-style (flow file) or FrontDoor-style (stored .MSG) mailer.
#pragma once

#include "ftn/address.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tosser {

struct Tosser;

// Room for a bundle path in the subject field of a FrontDoor message (72 bytes with its zero).
constexpr std::size_t FRONTDOOR_SUBJECT_FIT = 71;
// Size of a FrontDoor stored message with an empty text.
constexpr std::size_t FRONTDOOR_MESSAGE_SIZE = 191;

// Archives the packets of every ARCmail node that received mail in this run and announces the
// bundles to the mailer. Failures set the exit status.
void finishOutbound(Tosser& tosser);

// The archiver command of an ARCTEXT pattern: "%1" becomes the bundle, "%2" the packet, and a
// '%' followed by anything else is copied with that character.
std::string expandArchiverPattern(const std::string& pattern, const std::string& bundle,
                                  const std::string& packet);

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

// A command line split at every single space: two spaces in a row give an empty word.
std::vector<std::string> splitCommandLine(const std::string& line);

// Runs a command and waits for it, with the whole environment plus "TIDEWELL=TRUE". With
// useShell it goes to the command interpreter: COMSPEC + " /C " + command when COMSPEC is set,
// else /bin/sh -c command. Returns the low byte of its exit status, or -1 when it could not be
// started (the errno then in *startError). The current directory is restored afterwards.
int runExternal(const std::string& command, bool useShell, int* startError = nullptr);

} // namespace tosser

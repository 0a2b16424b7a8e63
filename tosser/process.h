// Message processing: one packed message from reading to its last copy written out.
#pragma once

#include "ftn/packet.h"

#include <string>

namespace tosser {

struct Tosser;

constexpr std::size_t TEXT_LIMIT = 32000;
// How much of a text is read at all: the control lines of an over-long text are looked for in
// this much of it (the rest is read and dropped), so that memory stays bounded.
constexpr std::size_t TEXT_READ_LIMIT = 1048576;
// Room for the control lines (origin, SEEN-BY, PATH, kludges) kept from beyond the limit.
constexpr std::size_t CUT_CONTROL_LIMIT = 8192;

// Handles one message; the reader stands just after its type word.
void processMessage(Tosser& tosser, ftn::PacketReader& reader);
// " %02d/%02d/%02d %02d:%02d:%02d" from the current time in UTC (years since 1900).
std::string viaDateText();

} // namespace tosser

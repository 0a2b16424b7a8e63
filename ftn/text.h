// The text conventions of FidoNet message texts that every reader and writer of the suite
// shares: how a kludge line is marked, which byte is a soft line end and what ends a line.
#pragma once

namespace ftn {

// Starts a kludge line ("\x01PATH: ...", "\x01" "EID: ...").
constexpr char KLUDGE = '\x01';
// A soft carriage return: a line end some editors write where they wrapped a line.
constexpr char SOFT_CR = '\x8D';

// The bytes a reader of message texts takes as line ends: CR, LF and the soft CR.
constexpr bool isLineEnd(char c) {
    return c == '\r' || c == '\n' || c == SOFT_CR;
}

} // namespace ftn

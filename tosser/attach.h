// File attaches: the files named in a file-attach netmail's subject go to the next hop's flow
// file, so the mailer sends them along with the message. Mail from other systems may only send
// files from the inbound directory; complete paths are honoured for mail written here.
#pragma once

#include <cstdint>
#include <string>

namespace tosser {

struct Tosser;

// The subject is read as words separated by spaces, each naming one file. destNet/destNode are
// the message's destination before re-routing. Failures set the exit status.
void forwardFileAttach(Tosser& tosser, std::int16_t destNet, std::int16_t destNode,
                       const std::string& inboundDir, const std::string& subject);

} // namespace tosser

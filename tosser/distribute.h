// Echomail distribution: SEEN-BY update and one copy per receiver that has not seen the message.
#pragma once

#include <string>

namespace tosser {

struct Tosser;

void updateSeenBy(Tosser& tosser);
void distributeEchomail(Tosser& tosser, const std::string& text);

} // namespace tosser

// File attaches: the files named in a file-attach netmail's subject go to the next hop's flow file.
#pragma once

#include <cstdint>
#include <string>

namespace tosser {

struct Tosser;

void forwardFileAttach(Tosser& tosser, std::int16_t destNet, std::int16_t destNode,
                       const std::string& inboundDir, const std::string& subject);

} // namespace tosser

#include "tosser/attach.h"

#include "tosser/tosser.h"

namespace tosser {

void forwardFileAttach(Tosser&, std::int16_t, std::int16_t, const std::string&,
                       const std::string&) {}

} // namespace tosser

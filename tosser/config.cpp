#include "tosser/config.h"

#include "tosser/tosser.h"

namespace tosser {

// Filled by the configuration module; until then an empty configuration.
void loadTosserConfig(Tosser& t) {
    if (t.config.netmailAddress.net == 0) t.config.netmailAddress = t.config.myAddress;
}

} // namespace tosser

// TWCONFIG.DAT (tosser mode) or Q7CONFIG.DAT: the own address, the served nodes and their WWIV
// users, the echo-to-sub bindings, origins, tear line, dead-letter sub and the two paths.
#pragma once

#include <string_view>
#include <vector>

#include <string>

namespace gateway {

struct Gateway;

// Loads the configuration file into g.config; on failure prints its message and sets
// runStatus 1 (file not opened) or 4 (a bad line, which stops loading).
void loadGatewayConfig(Gateway& g);

// Reads configuration text already in memory (the file's bytes), as loadGatewayConfig does.
void readGatewayConfig(Gateway& g, const std::string& bytes);

// The keywords the configuration reader takes, in the order it tries them (for the test that
// keeps the README and the manual page in step with the reader).
std::vector<std::string_view> configKeywords();

} // namespace gateway

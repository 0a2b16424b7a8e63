// Areafix: nodes add and drop echoes by netmail to "AREAFIX" at this system.
#pragma once

#include <string>

namespace tosser {

struct Tosser;

constexpr std::size_t AREAFIX_REPORT_LIMIT = 10000;
constexpr std::size_t AREAFIX_LINE_LIMIT = 80;

void processAreafixRequest(Tosser& tosser, std::string& text);

} // namespace tosser

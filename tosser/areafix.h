// Areafix: nodes add and drop echoes by netmail to "AREAFIX" at this system. The request is
// carried out on the echo area table, answered by a report netmail to the sender, and the table
// is written back to AREAFIX.CFG when the sender's password was right.
#pragma once

#include <cstddef>
#include <string>

namespace tosser {

struct Tosser;

// The report buffer: the report text and its NUL.
constexpr std::size_t AREAFIX_REPORT_LIMIT = 10000;
// Request lines and the password word keep at most this many characters.
constexpr std::size_t AREAFIX_LINE_LIMIT = 80;

// Last lines of a report that would not fit its buffer: one for requests left undone, one for
// a list left short.
constexpr const char* AREAFIX_REQUESTS_CUT =
    "Report cut: too long - send the remaining requests again\r\n";
constexpr const char* AREAFIX_LIST_CUT = "List cut: too long for one report\r\n";

// Handles the request in `text` (the current message's body, as the scan left it; kludge lines
// are deleted from it): applies it, sends the report to the sender and saves the area table
// when the password matched.
void processAreafixRequest(Tosser& tosser, std::string& text);

// Applies the request in `text` to the area table and builds the report text in `report`
// (cleared first), printing the console report and the test-mode trace on the way. The sender
// is the current message's origin. Returns true when a password entry matched.
bool buildAreafixReport(Tosser& tosser, std::string& text, std::string& report);

} // namespace tosser

// Message text scanning: the AREA line, SEEN-BY and PATH lines, TOPT, FMPT and EID kludges and
// the origin line are taken out of the text into a MessageScan.
#pragma once

#include "ftn/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tosser {

struct Tosser;

constexpr std::size_t MAX_SEENBY = 250;
constexpr std::size_t MAX_PATH = 100;
constexpr std::size_t EID_LIMIT = 80;
constexpr std::size_t ORIGIN_LIMIT = 254;
constexpr int NO_AREA = -1;

struct MessageScan {
    std::vector<ftn::NodeAddress> seenByList;
    std::vector<ftn::NodeAddress> pathList;
    std::int16_t topt = 0;
    std::int16_t fmpt = 0;
    std::string eidText;
    std::string originText;
    std::string areaTag;
    int currentArea = NO_AREA;
};

// Resets tosser.scan and scans `text`, deleting the lines it takes out.
void scanMessageText(Tosser& tosser, std::string& text);
// Deletes the line starting at `pos` (with its CR or soft CR and one LF after it).
void removeLine(std::string& text, std::size_t pos);
// Looks the tag at the start of `text` up in the area table; sets areaTag and currentArea.
void get_AREA(Tosser& tosser, std::string_view text);
// Appends the entries of a SEEN-BY or PATH line to `list` (at most `capacity` entries; a full
// list prints `fullMessage` and the new entry replaces the last).
void parseAddressList(Tosser& tosser, std::string_view text, std::vector<ftn::NodeAddress>& list,
                      std::size_t capacity, const char* fullMessage);

} // namespace tosser

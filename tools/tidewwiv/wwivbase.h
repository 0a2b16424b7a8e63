// What the WWIV tool's message base commands share: the installation's system records read from
// its files, a sub found by name or number, and the storage layer set up over the installation's
// directories with the serial counter of its STATUS.DAT.
#pragma once

#include "platform/console.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <string>
#include <vector>

namespace tidewwiv {

struct Installation {
    std::string dir;         // the BBS's main directory
    std::string dataPath;    // the data directory as seen from here
    std::string messagePath; // the message directory as seen from here
    wwiv::WwivConfig config;
    wwiv::WwivStatus status;
    std::vector<wwiv::WwivSubboard> subs;
};

// Reads CONFIG.DAT, STATUS.DAT and SUBS.DAT. False after printing why on standard error.
bool loadInstallation(const std::string& dir, Installation& installation,
                      platform::Console& console);

// True for a decimal number of 1 to 5 digits (a sub or user number on the command line).
bool isDecimal(const std::string& text);

// The number of the sub named by its file name (without regard to case) or by its number; -1
// after printing that there is none.
int findSub(const Installation& installation, const std::string& sub, platform::Console& console);

// Writes the in-memory STATUS.DAT back. False with the failure filled in.
bool saveInstallationStatus(Installation& installation, wwiv::StorageFailure& failure);

// A message base over the installation's directories whose serial numbers come from (and are
// written back to) its STATUS.DAT.
wwiv::MessageBase openMessageBase(Installation& installation);

// Prints on standard error that a file could not be read: "tidewwiv: cannot read <path>.
// errno=<n> (<text>)".
void reportReadFailure(platform::Console& console, const std::string& path, int error);

// Prints a storage failure on standard error: "tidewwiv: <what>: <path> errno=<n> (<text>)".
void reportFailure(platform::Console& console, const char* what, const wwiv::MessageBase& base);

} // namespace tidewwiv

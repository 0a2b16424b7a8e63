// Fault injection for the platform layer: tests make a chosen file or process call fail with a
// chosen errno, so every failure path of the programs can be exercised. Production code never
// installs a fault; the checks cost one branch when the list is empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class FaultOp { Open, Create, Read, Write, Rename, Delete, Run, Lock };

struct Fault {
    FaultOp op = FaultOp::Open;
    int nth = 1;             // fail the nth matching call (1 = the first); 0 = every matching call
    int error = 5;           // errno to report (EIO by default)
    std::string pathPart;    // only calls whose path contains this text match (no case; \ = /)
    long afterBytes = -1;    // Write only: fail once more than this many bytes went to matching paths
};

void injectFault(const Fault& fault);
void clearFaults();

// Returns the errno a call must fail with, or 0 when it may proceed.
int checkFault(FaultOp op, std::string_view path, std::size_t bytes = 0);

// Reads faults from text such as "open:1:13:.PKT;write:0:28:.HUT:1000"
// (op:nth:errno[:pathPart[:afterBytes]], separated by ';'). Returns false on a malformed entry.
bool installFaultsFromText(std::string_view text);

} // namespace platform

// Fault injection for the platform layer: tests make a chosen file, directory, process or clock
// call fail with a chosen errno, so every failure path of the programs can be exercised, and can
// end the process at a chosen write (as a kill or a power cut would). The programs themselves
// never install a fault; only the tests and the test harness do. Each platform call that can
// fail asks checkFault first; with no fault installed that is a test of an empty list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class FaultOp {
    Open,       // opening an existing file, or opening one for appending
    Create,     // creating a file
    Read,       // File::read and File::readAt
    Write,      // File::write and File::writeAt
    Rename,     // renameFile, replaceFile
    Delete,     // deleteFile
    Run,        // runProgram
    Seek,       // File::seek, and the positioning of File::writeAt
    Length,     // File::length
    SetSize,    // File::setSize
    Sync,       // File::sync, syncDirectory and the syncs of syncWrittenFiles
    Close,      // File::close (the handle is closed all the same)
    List,       // listFiles and findFiles (the pattern is the path)
    Stat,       // fileLength and freeSpace
    ChangeDir,  // changeDirectory
    CurrentDir, // finding out the current directory for absoluteHostPath (the path is the
                // one to make absolute)
    Kill, // File::write and File::writeAt: the process ends with SIGKILL at the matching write
    NoReplaceRename, // renameFile's rename that never replaces (EINVAL: as on a file system
                     // without it, so the link-and-unlink fallback runs)
    UnlinkAfterLink, // the unlink of the old name in that fallback
    Lock,            // acquireRunLock (the path is the directory)
    Any,             // every call above that can fail (not Kill): the fault walk's one fault
    AnyFrom,         // the same, failing the nth call and every one after it
};

struct Fault {
    FaultOp op = FaultOp::Open;
    int nth = 1;          // fail the nth matching call (1 = the first); 0 = every matching call
    int error = 5;        // errno to report (EIO by default); unused by Kill
    std::string pathPart; // only calls whose path contains this text match (no case; \ = /)
    long afterBytes = -1; // Write and Kill: fail once more than this many bytes went to
                          // matching paths (Kill writes the bytes up to the limit first)
};

void injectFault(const Fault& fault);
void clearFaults();
// Whether an injected fault made a call fail since the faults were installed (the fault walk
// stops at the first trial where none did).
bool faultFired();
// The test harness names a file that is created the first time a fault fires, so that a walk
// learns it from a run that ended in any way.
void setFaultFiredMarker(std::string path);

// Returns the errno a call must fail with, or 0 when it may proceed.
int checkFault(FaultOp op, std::string_view path, std::size_t bytes = 0);

// For a write of `bytes` bytes to `path`, counted for the Kill faults: true when the process is
// to be killed at this write, after the first `allowed` bytes of it are written.
bool killAtWrite(std::string_view path, std::size_t bytes, std::size_t& allowed);
// Ends the process at once with SIGKILL (the Kill fault's end: nothing is flushed or closed).
[[noreturn]] void killProcess();

// Reads faults from text such as "open:1:13:.PKT;write:0:28:.HUT:1000;kill:40"
// (op:nth:errno[:pathPart[:afterBytes]], separated by ';'; a kill needs no errno). The op is a
// lower-case FaultOp name ("setsize", "changedir"); nth, errno and afterBytes are decimal
// numbers, errno at least 1. Returns false, installing nothing, when any entry is malformed.
bool installFaultsFromText(std::string_view text);

} // namespace platform

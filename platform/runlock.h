// The run lock: one program at a time works on the directories the tosser and the gateway share.
// It is an exclusive flock on a directory itself (the tosser's outbound, which is the gateway's
// inbound in tosser mode; the BBS's main directory for the gateway), so it leaves no file behind
// and the kernel releases it when the process ends, however it ends.
#pragma once

#include "platform/console.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class RunLock {
  public:
    enum class State { Held, Busy, Failed };

    RunLock() = default;
    ~RunLock() { release(); }
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool held() const { return state_ == State::Held; }
    // Held; Busy when another process kept it for the whole wait; Failed when the directory
    // could not be opened or locked (error() holds the errno).
    State state() const { return state_; }
    int error() const { return error_; }
    // The directory as the host names it ("." for the current directory).
    const std::string& directory() const { return directory_; }
    // Whether `directory` (a directory prefix as acquireRunLock takes it) is the directory this
    // lock holds, by another name or the same. A process that holds a directory's lock must not
    // lock it a second time: flock would make it wait for itself.
    bool holds(std::string_view directory) const;
    // Gives the lock back (also done by the destructor and by the kernel at exit).
    void release();

  private:
    friend RunLock acquireRunLock(std::string_view, int, const std::function<void()>&);
    int fd_ = -1;
    State state_ = State::Failed;
    int error_ = 0;
    std::string directory_;
};

// Takes the run lock of `directory`: a directory prefix as configured (both separators, names
// looked up without regard to case; empty means the current directory). When another process
// holds it, `onWait` is called once and the lock is tried again, several times a second, until
// `waitSeconds` have passed; then the result is Busy. Fault injection: FaultOp::Lock.
RunLock acquireRunLock(std::string_view directory, int waitSeconds,
                       const std::function<void()>& onWait = {});

// acquireRunLock for a program's run: says on standard error that it waits, and why the run ends
// without touching anything when the lock stays taken or cannot be had.
RunLock acquireRunLockReporting(Console& out, std::string_view directory, int waitSeconds);

} // namespace platform

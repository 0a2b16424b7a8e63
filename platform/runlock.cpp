// The run lock: one run at a time on a directory, a flock the kernel releases however a run ends.
#include "platform/runlock.h"

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {
namespace {

// Opens the directory itself and keeps trying a non-blocking flock on that descriptor until it is
// granted, fails or the wait runs out. The RunLock handed back owns the descriptor: outside
// acquireRunLock, fd_ is non-negative exactly while the state is Held, and moves and release()
// keep it so. acquireRunLockReporting puts the same steps behind messages for the user.
constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(100);

} // namespace

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(other.fd_), state_(other.state_), error_(other.error_),
      directory_(std::move(other.directory_)) {
    // The source must forget the descriptor, or its destructor would close it and drop the lock
    // that now belongs to this object.
    other.fd_ = -1;
    other.state_ = State::Failed;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        // A lock already held here goes back first; overwriting fd_ would leave that directory
        // locked until the process ends.
        release();
        fd_ = other.fd_;
        state_ = other.state_;
        error_ = other.error_;
        directory_ = std::move(other.directory_);
        other.fd_ = -1;
        other.state_ = State::Failed;
    }
    return *this;
}

bool RunLock::holds(std::string_view directory) const {
    if (fd_ < 0) return false;
    auto resolved = resolveExisting(directoryHostForm(directory));
    struct stat mine {};
    struct stat other {};
    if (!resolved || ::fstat(fd_, &mine) != 0 || ::stat(resolved->c_str(), &other) != 0)
        return false;
    // Device and inode together identify a directory, so a symbolic link or another spelling still
    // matches.
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

void RunLock::release() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor drops the flock
    fd_ = -1;
    // Busy stays Busy, so the reason a lock was not obtained outlives release().
    if (state_ == State::Held) state_ = State::Failed;
}

RunLock acquireRunLock(std::string_view directory, int waitSeconds,
                       const std::function<void()>& onWait) {
    RunLock lock;
    std::string host = directoryHostForm(directory);
    auto resolved = resolveExisting(host);
    lock.directory_ = resolved ? *resolved : host;
    if (int e = checkFault(FaultOp::Lock, directory)) {
        lock.error_ = e;
        return lock;
    }
    if (!resolved) {
        lock.error_ = ENOENT;
        return lock;
    }
    // A flock belongs to the open file description, so without O_CLOEXEC a program started from
    // here could inherit it and keep the directory locked after this process ends.
    lock.fd_ = ::open(lock.directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd_ < 0) {
        lock.error_ = errno;
        return lock;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    bool announced = false;
    for (;;) {
        if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
            lock.state_ = RunLock::State::Held;
            return lock;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            lock.error_ = errno;
            break;
        }
        // Checked only after a failed try, so a wait of 0 seconds still tries once before it is
        // Busy.
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.state_ = RunLock::State::Busy;
            break;
        }
        if (!announced && onWait) onWait();
        announced = true;
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
    ::close(lock.fd_);
    lock.fd_ = -1;
    return lock;
}

RunLock acquireRunLockReporting(Console& out, std::string_view directory, int waitSeconds) {
    std::string dir(directory);
    const char* shown = dir.empty() ? "the current directory" : dir.c_str();
    RunLock lock = acquireRunLock(dir, waitSeconds, [&] {
        out.printErr("another run is working on %s: waiting up to %d second%s\n", shown,
                     waitSeconds, waitSeconds == 1 ? "" : "s");
    });
    if (lock.state() == RunLock::State::Busy)
        out.printErr("another run still works on %s after %d second%s: this run ends without "
                     "touching anything\n",
                     shown, waitSeconds, waitSeconds == 1 ? "" : "s");
    else if (!lock.held())
        out.printErr("cannot lock %s (errno=%d: %s): this run ends without touching anything\n",
                     shown, lock.error(), errorText(lock.error()).c_str());
    return lock;
}

} // namespace platform

// The File and TextFile handles: open, create, read, write, seek, size, sync and close, each
// checked against the injected faults, and every write noted for the durability barrier.
#include "platform/files.h"

#include "platform/durable.h"
#include "platform/faults.h"
#include "platform/format.h"
#include "platform/names.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

// A close error is lost here; a caller that needs to know about it has to call close() itself
// first.
File::~File() {
    close();
}

File::File(File&& other) noexcept
    : fd_(other.fd_), error_(other.error_), registeredIn_(other.registeredIn_),
      path_(std::move(other.path_)) {
    // The registry has to learn the new address, or it would go on referring to an object about to
    // disappear. The test must come before registeredIn_ is zeroed below, since registered() reads
    // it.
    if (other.registered()) noteFileHandle(other, this);
    // Without this both objects would own the descriptor, and the destructor of `other` would
    // close it under the new owner.
    other.fd_ = -1;
    other.registeredIn_ = 0;
}

// Whether the durability registry knows this File as the writer of its path.
bool File::registered() const {
    // A registration counts only for the barrier period it was made in; when barrierPeriod() moves
    // on, the next write registers again. Zero stands for "not registered", which relies on
    // barrierPeriod() not returning 0.
    return registeredIn_ == barrierPeriod();
}

File& File::operator=(File&& other) noexcept {
    // Assigning a File to itself would otherwise close the very descriptor it should keep.
    if (this != &other) {
        // The old file is closed while its path and registration are still in place, as close()
        // needs both. Its result is dropped, and error_ is then overwritten.
        close();
        fd_ = other.fd_;
        error_ = other.error_;
        registeredIn_ = other.registeredIn_;
        path_ = std::move(other.path_);
        if (other.registered()) noteFileHandle(other, this);
        other.fd_ = -1;
        other.registeredIn_ = 0;
    }
    return *this;
}

namespace {
// The common failure return: a closed File, so callers test isOpen() and then look at `error`.
File failed(int& error, int code) {
    error = code;
    return File();
}
} // namespace

HostPath hostPathFor(std::string_view dosPath) {
    return {resolveForCreate(dosPath)};
}

HostPath siblingPath(const HostPath& path, std::string_view name) {
    // "/out/a.pkt" with the name "b.pkt" gives "/out/b.pkt". A path without a slash gives the bare
    // name, which is relative to the current directory.
    std::size_t slash = path.path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string{} : path.path.substr(0, slash + 1);
    return {dir + std::string(name)};
}

namespace {
int notRegularError(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR_FILE_ERROR;
}
} // namespace

// Opens a host path as it stands. Only a regular file is opened: a name already seen to be
// something else is refused untouched, and the open itself does not block (a FIFO without a
// writer or reader would wait forever), so a FIFO or device that appears in between is refused
// by the check of what was opened.
File File::openHost(const std::string& host, int flags, int& error) {
    struct stat st;
    // A failed stat is not an error yet: the name may be about to be created, and otherwise the
    // open below reports the reason.
    if (::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return failed(error, notRegularError(st));
    // O_CLOEXEC keeps the descriptor out of programs started later. The mode 0666 is narrowed by
    // the process's umask and matters only when the file is created.
    int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return failed(error, errno);
    // Checks the descriptor, not the name, so a name swapped since the first stat cannot slip
    // through. The errno is saved in `code` because the close that follows may change it.
    int code = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : notRegularError(st);
    if (code != 0) {
        ::close(fd);
        return failed(error, code);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = 0;
    return File(fd, host);
}

// Opens an existing file, its name looked up without regard to case.
File File::openExisting(std::string_view path, int flags, int& error) {
    // Asked before the lookup, so an injected errno wins over ENOENT and the fault sees the path
    // as the caller wrote it.
    if (int e = checkFault(FaultOp::Open, path)) return failed(error, e);
    auto resolved = resolveExisting(path);
    if (!resolved) return failed(error, ENOENT);
    return openHost(*resolved, flags, error);
}

File File::openReadWrite(std::string_view path, int& error) {
    return openExisting(path, O_RDWR, error);
}

File File::openRead(std::string_view path, int& error) {
    return openExisting(path, O_RDONLY, error);
}

File File::openReadWrite(const HostPath& path, int& error) {
    // The host path is used without a lookup, so a name that differs only in case is not found.
    if (int e = checkFault(FaultOp::Open, path.path)) return failed(error, e);
    return openHost(path.path, O_RDWR, error);
}

File File::create(std::string_view path, int& error) {
    if (int e = checkFault(FaultOp::Create, path)) return failed(error, e);
    return openHost(resolveForCreate(path), O_RDWR | O_CREAT | O_TRUNC, error);
}

File File::create(const HostPath& path, int& error) {
    if (int e = checkFault(FaultOp::Create, path.path)) return failed(error, e);
    return openHost(path.path, O_RDWR | O_CREAT | O_TRUNC, error);
}

File File::createExclusive(std::string_view path, int& error) {
    if (int e = checkFault(FaultOp::Create, path)) return failed(error, e);
    // resolveForCreate gives the existing file, in whatever case, or a name that does not exist.
    std::string target = resolveForCreate(path);
    if (hostEntryExists(target)) return failed(error, EEXIST);
    // Another program may create the name after the check above; O_EXCL then makes the open itself
    // fail with EEXIST, so exactly one of them gets the file. The check is still needed for names
    // in another case, which O_EXCL does not see.
    return openHost(target, O_RDWR | O_CREAT | O_EXCL, error);
}

// Repeats pread until the buffer is full or the file ends. For 256 bytes where the first call
// gives 100, the next asks for 156 at offset + 100; if that returns 0, the result is 100 and the
// last 156 bytes are zeroed. The file position is not used or moved.
std::size_t File::readAt(long offset, void* buffer, std::size_t size) {
    char* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    // Cleared on entry because a short count means end of file only when error_ is 0; a stale
    // error would make it look like a failed read.
    error_ = 0;
    if (int e = checkFault(FaultOp::Read, path_)) {
        error_ = e;
    } else {
        while (got < size) {
            ssize_t n = ::pread(fd_, p + got, size - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    // Runs after an error or an injected fault as well, so a reused record buffer never keeps
    // bytes of the previous record.
    std::fill(p + got, p + size, 0);
    return got;
}

// Makes one successful read at most, so the count can be below `size` before the end of the file,
// as with a pipe; for a nonzero `size` only 0 means the end. error_ is not cleared on success and
// has meaning only after -1.
long File::read(void* buffer, std::size_t size) {
    if (int e = checkFault(FaultOp::Read, path_)) {
        error_ = e;
        return -1;
    }
    while (true) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

// What every write does before its bytes go out: the injected faults, the kill point (`size`
// cut to the bytes written before it) and the durability registry. False with error() set when
// a fault fails the write.
bool File::startWrite(std::size_t& size, bool& kill) {
    // A write failed here goes no further: it is not counted for the Kill faults and does not
    // register the file.
    if (int e = checkFault(FaultOp::Write, path_, size)) {
        error_ = e;
        return false;
    }
    std::size_t beforeKill = size;
    kill = killAtWrite(path_, size, beforeKill);
    // The caller's size shrinks to what may still go out, possibly 0; the caller writes that much
    // and then ends the process.
    if (kill) size = beforeKill;
    // Registers once per barrier period, not once per write, and before the first byte goes out,
    // so the registry knows the file even if the write then fails halfway.
    if (!registered()) {
        registeredIn_ = barrierPeriod();
        noteFileWritten(*this);
    }
    // Receives the size after the kill cut, and before the result of the write is known.
    noteBytesWritten(size);
    return true;
}

// A single system call may take only part of the data, so the loop goes on with the rest. When it
// fails, the bytes of earlier rounds stay in the file and the caller cannot tell how many there
// were.
bool File::write(const void* data, std::size_t size) {
    bool kill = false;
    if (!startWrite(size, kill)) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    // Comes after the loop so that the allowed bytes have been handed to the system first; if
    // writing them fails, the function returns false and the process lives on.
    if (kill) killProcess();
    return true;
}

bool File::writeAt(long offset, const void* data, std::size_t size) {
    // The Seek fault is asked before the Write fault, so when both would fire the seek's errno is
    // reported and the write is not counted.
    if (faulted(FaultOp::Seek)) return false;
    bool kill = false;
    if (!startWrite(size, kill)) return false;
    const char* p = static_cast<const char*>(data);
    auto position = static_cast<off_t>(offset);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        p += n;
        // pwrite does not advance the file position, so the offset for the remaining bytes is
        // tracked here.
        position += n;
        size -= static_cast<std::size_t>(n);
    }
    if (kill) killProcess();
    return true;
}

// A fault injected for `op` on this file: sets error() and says so.
bool File::faulted(FaultOp op) {
    if (int e = checkFault(op, path_)) {
        error_ = e;
        return true;
    }
    return false;
}

bool File::seek(long offset) {
    if (faulted(FaultOp::Seek)) return false;
    if (::lseek(fd_, offset, SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

// Asks the descriptor instead of seeking to the end, so the position for the next read or write is
// undisturbed.
long File::length() {
    if (faulted(FaultOp::Length)) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
        return -1;
    }
    return static_cast<long>(st.st_size);
}

bool File::setSize(long size) {
    if (faulted(FaultOp::SetSize)) return false;
    // Cuts the file or extends it with zero bytes. The file position does not move, so after a cut
    // it may lie beyond the end.
    if (::ftruncate(fd_, size) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool File::sync() {
    if (faulted(FaultOp::Sync)) return false;
    // Covers the file's data and inode but not its name: on Linux the directory entry of a new
    // file needs a sync of the directory as well.
    if (::fsync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

void File::startWriteback() {
    // A length of 0 means up to the end of the file. The result is ignored, since this is only a
    // hint.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Closing a closed or moved-from File succeeds and does nothing, so the destructor can call it
// after an explicit close. For the same reason a failure is reported only once: a second call
// returns true.
bool File::close() {
    if (fd_ < 0) return true;
    // The registry must let go of this File while the descriptor is still valid; afterwards the
    // number may be given to another file.
    if (registered()) noteFileHandle(*this, nullptr);
    registeredIn_ = 0;
    // The handle is given back even when a fault is injected, as a failed close() does.
    int fault = checkFault(FaultOp::Close, path_);
    int rc = ::close(fd_);
    // Set whatever the result was: Linux releases the descriptor even when close fails, and a
    // second try could close a file opened in the meantime.
    fd_ = -1;
    if (rc != 0 || fault != 0) {
        error_ = rc != 0 ? errno : fault;
        return false;
    }
    return true;
}

File File::openAppend(std::string_view path, int& error) {
    if (int e = checkFault(FaultOp::Open, path)) return failed(error, e);
    // O_APPEND sends each write to the current end of the file, even when another program has
    // added to it. On Linux this holds for pwrite too, so writeAt cannot place bytes at an offset
    // in such a file.
    return openHost(resolveForCreate(path), O_WRONLY | O_CREAT | O_APPEND, error);
}

TextFile TextFile::openAppend(std::string_view path, int& error) {
    TextFile text;
    text.file_ = File::openAppend(path, error);
    return text;
}

// "a\nb\n" goes out as 6 bytes instead of 4. A '\r' already in the text is kept as it is, so
// callers should pass bare '\n' line ends. The text is converted whole and handed over in one
// File::write, which therefore counts as one call for the faults.
bool TextFile::write(std::string_view text) {
    std::string dos;
    // Room for eight line ends before the string has to grow; longer texts still work.
    dos.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') dos.push_back('\r');
        dos.push_back(c);
    }
    return file_.write(dos);
}

bool TextFile::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatting comes before the line end conversion, so a '\n' inside an argument also becomes
    // CR LF.
    std::string text = formatTextV(format, args);
    va_end(args);
    return write(text);
}

} // namespace platform

// File services as the programs use them: binary files opened without translation, text files
// written with DOS line ends, rename that never replaces, delete, and directory search.
// Every failure returns the host errno.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FaultOp;
bool readWholeStream(std::string_view path, std::string& content, int& error);

// A path exactly as the host names it: no separator or drive-letter translation, no lookup
// without regard to case. Files found by the directory search and files resolved once and
// reopened many times are opened, renamed and deleted by it.
struct HostPath {
    std::string path;
};

// Where a path goes on the host, resolved once: the existing file (found without regard to
// case) or the name exactly as formatted in the resolved directory.
HostPath hostPathFor(std::string_view dosPath);
// The file `name` in the directory of `path`.
HostPath siblingPath(const HostPath& path, std::string_view name);

// Only regular files are ever opened: a directory is refused with EISDIR, a FIFO, socket or
// device with this error, before anything could block on it.
constexpr int NOT_REGULAR_FILE_ERROR = ENXIO;

// An open file without text translation. Move-only; closes itself.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file (name looked up without regard to case).
    static File openReadWrite(std::string_view path, int& error);
    static File openRead(std::string_view path, int& error);
    static File openReadWrite(const HostPath& path, int& error);
    // Creates a file under the exact name (truncating an existing one), for reading and writing.
    static File create(std::string_view path, int& error);
    static File create(const HostPath& path, int& error);
    // Opens for appending, creating the file under the exact name when it does not exist.
    static File openAppend(std::string_view path, int& error);
    // Creates a new file under the exact name for reading and writing, failing with EEXIST when
    // a file of that name (in any case) already exists: for "first free number" names that
    // another program may create at the same moment.
    static File createExclusive(std::string_view path, int& error);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Reads up to `size` bytes; returns the count (0 at end of file) or -1 with error().
    long read(void* buffer, std::size_t size);
    // Reads exactly `size` bytes at `offset` (one call per fixed-size record). Returns how many
    // it got; the rest of the buffer is zero-filled. A short count with error() 0 is the end of
    // the file; with error() set, a read error.
    std::size_t readAt(long offset, void* buffer, std::size_t size);
    // Writes all bytes; false with error() set when not all could be written.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Writes all bytes at `offset` in one positional call, as seek() and write() would (faults
    // of either kind apply; the file position is left where it was).
    bool writeAt(long offset, const void* data, std::size_t size);
    bool seek(long offset);
    long length();
    bool setSize(long size);
    // Forces the written bytes to the disk (before a rename makes them the file's content).
    bool sync();
    // Asks the system to start writing the file's data to the disk, without waiting (a hint:
    // nothing is reported; sync() is what makes the data durable).
    void startWriteback();
    // Closes the file; false when the close reported an error.
    bool close();
    int error() const { return error_; }

  private:
    friend bool readWholeStream(std::string_view path, std::string& content, int& error);
    static File openExisting(std::string_view path, int flags, int& error);
    static File openHost(const std::string& hostPath, int flags, int& error);
    bool faulted(FaultOp op);
    bool startWrite(std::size_t& size, bool& kill);
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    int error_ = 0;
    bool registered() const;
    std::uint64_t registeredIn_ = 0; // the durability barrier period of its last registration
    std::string path_;
};

// A text file opened for appending: every "\n" written becomes CR LF, as DOS text mode does.
class TextFile {
  public:
    static TextFile openAppend(std::string_view path, int& error);
    bool isOpen() const { return file_.isOpen(); }
    bool write(std::string_view text);
    bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool close() { return file_.close(); }
    int error() const { return file_.error(); }

  private:
    File file_;
};

// Renames a file; never replaces an existing one (EEXIST then). Returns 0 or errno; on a failure
// the file keeps its old name and no new name exists.
int renameFile(std::string_view from, std::string_view to);
// Renames a file over an existing one in one step (for rewriting a file whole). Returns 0 or errno.
int replaceFile(std::string_view from, std::string_view to);
int renameFile(const HostPath& from, const HostPath& to);
// As renameFile, but only a file of exactly the name `to` counts as taken: for a caller that
// already knows which names exist in other cases and renames many files into a large directory.
int renameFileExactName(const HostPath& from, const HostPath& to);
// Gives `from` (a file about to replace `to`) the permission bits, owner and group of `to`, so
// that a file a sysop made private stays private when it is rewritten. Nothing happens when
// `to` does not exist. An owner that cannot be set (only root may give a file away) stays the
// caller's. Returns 0, or the errno when the permission bits cannot be set.
int keepModeAndOwner(std::string_view from, std::string_view to);
// Deletes a file. Returns 0 or errno.
int deleteFile(std::string_view path);
int deleteFile(const HostPath& path);
bool fileExists(std::string_view path);
// True when `path` names something that is not a regular file: a directory, FIFO, socket or
// device, which must never be opened for mail or handed to another program (it could block).
bool isSpecialFile(std::string_view path);
// Removes an empty directory. Returns 0 or errno.
int removeDirectory(std::string_view path);
// True when the path names an existing directory (looked up without regard to case).
bool isDirectory(std::string_view path);
// The host's text for an errno value ("No such file or directory"), for the messages that are
// the programs' own; the documented messages print only "errno=%d".
std::string errorText(int error);
// Length of an existing file, or -1 with `error` set.
long fileLength(std::string_view path, int& error);

// The whole content of an existing file (looked up without regard to case). False with `error`.
bool readWholeFile(std::string_view path, std::string& content, int& error);

// The whole of a stream the user hands the program on purpose (its standard input, which may
// be a pipe or a terminal): the one read that may wait for a writer. False with `error`.
bool readWholeStream(std::string_view path, std::string& content, int& error);

// Free space, in bytes, of the file system that holds the path (or its nearest existing
// directory). False with `error` when it cannot be asked.
bool freeSpace(std::string_view path, std::uint64_t& bytes, int& error);

// The directory search as findFiles, but a directory that cannot be opened or read is reported
// (false with `error`) instead of looking empty.
bool listFiles(std::string_view pattern, std::vector<std::string>& names, int& error);

// A file found by the directory search: its name as the directory holds it and the host path
// that reaches exactly that file (a found name may hold a '\\' or begin with "C:"; it is never
// parsed again as a DOS path).
struct FoundFile {
    std::string name;
    HostPath host;
};
// The directory search as listFiles, with the host path of each file.
bool listFoundFiles(std::string_view pattern, std::vector<FoundFile>& files, int& error);

// Find first / find next: the regular files matching the wildcard pattern of the last component
// (case-insensitive), as the names found in the directory, sorted by name.
std::vector<std::string> findFiles(std::string_view pattern);

} // namespace platform

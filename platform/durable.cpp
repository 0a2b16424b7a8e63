// The registry of files written since the last barrier, and the barrier that syncs them.
#include "platform/durable.h"

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

struct WrittenFile {
    std::string path;     // host path
    File* open = nullptr; // the File that wrote it, while that is open
};

struct Registry {
    std::vector<WrittenFile> files;
    std::vector<std::string> directories; // of renames, besides the files' own
    std::uint64_t bytes = 0;
    std::uint64_t period = 1;
};

// Never destroyed: a File that lives in a static (a test harness's) closes after the
// registry's own destructor would have run, and still tells the registry.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::string directoryOf(std::string_view hostPath) {
    std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(hostPath.substr(0, slash));
}

void addUnique(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

int syncOpenedHostPath(const std::string& hostPath, int flags) {
    if (int e = checkFault(FaultOp::Sync, hostPath)) return e;
    int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

// Called by File on its first write since the last barrier.
void noteFileWritten(File& file) {
    Registry& r = registry();
    for (WrittenFile& w : r.files) {
        if (w.path == file.path()) {
            w.open = &file;
            return;
        }
    }
    r.files.push_back({file.path(), &file});
}

void forgetWrittenFile(const File& file) {
    std::vector<WrittenFile>& files = registry().files;
    files.erase(std::remove_if(
                    files.begin(), files.end(),
                    [&](const WrittenFile& w) { return w.open == &file || w.path == file.path(); }),
                files.end());
}

std::uint64_t barrierPeriod() {
    return registry().period;
}

void noteBytesWritten(std::size_t bytes) {
    registry().bytes += bytes;
}

// Called by File when a written file is closed or moves to another File object.
void noteFileHandle(const File& from, File* to) {
    for (WrittenFile& w : registry().files) {
        if (w.open == &from) w.open = to;
    }
}

// Called by renameFile and replaceFile after a successful rename of host paths.
void noteFileRenamed(const std::string& from, const std::string& to) {
    Registry& r = registry();
    for (WrittenFile& w : r.files) {
        if (w.path == from) w.path = to;
    }
    addUnique(r.directories, directoryOf(from));
    addUnique(r.directories, directoryOf(to));
}

// Called by deleteFile: a deleted file needs no sync.
void noteFileDeleted(const std::string& path) {
    std::vector<WrittenFile>& files = registry().files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const WrittenFile& w) { return w.path == path && !w.open; }),
                files.end());
}

int syncDirectory(std::string_view directory) {
    auto resolved = resolveExisting(directoryHostForm(directory));
    if (!resolved) return ENOENT;
    return syncOpenedHostPath(*resolved, O_RDONLY | O_DIRECTORY);
}

int replaceFileDurably(std::string_view from, std::string_view to) {
    // The new content keeps the old file's permissions and owner. Should the permissions fail
    // to carry over, the new content still goes in: losing the change would be worse.
    keepModeAndOwner(from, to);
    if (int e = replaceFile(from, to)) return e;
    return syncOpenedHostPath(directoryOf(resolveForCreate(to)), O_RDONLY | O_DIRECTORY);
}

int writeFileDurably(std::string_view temp, std::string_view to, std::string_view bytes) {
    int error = 0;
    File file = File::create(temp, error);
    if (!file.isOpen()) return error;
    bool written = file.write(bytes) && file.sync();
    error = file.error();
    if (!file.close() && written) {
        written = false;
        error = file.error();
    }
    if (written) error = replaceFileDurably(temp, to);
    if (error != 0) deleteFile(temp);
    return error;
}

void startWriteback() {
    for (WrittenFile& w : registry().files) {
        if (w.open) w.open->startWriteback();
    }
}

int syncWrittenFiles(std::string& failedPath) {
    Registry& r = registry();
    int first = 0;
    auto note = [&](int error, const std::string& path) {
        if (error != 0 && first == 0) {
            first = error;
            failedPath = path;
        }
    };
    std::vector<std::string> directories = std::move(r.directories);
    // All the data is queued to the disk at once; the syncs below then mostly wait for it.
    startWriteback();
    for (WrittenFile& w : r.files) {
        if (w.open) {
            note(w.open->sync() ? 0 : w.open->error(), w.path);
        } else {
            int error = syncOpenedHostPath(w.path, O_RDONLY);
            note(error == ENOENT ? 0 : error, w.path);
        }
        addUnique(directories, directoryOf(w.path));
    }
    for (const std::string& dir : directories) {
        int error = syncOpenedHostPath(dir, O_RDONLY | O_DIRECTORY);
        note(error == ENOENT ? 0 : error, dir);
    }
    r.files.clear();
    r.directories.clear();
    r.bytes = 0;
    ++r.period;
    return first;
}

std::size_t writtenFileCount() {
    return registry().files.size();
}

std::uint64_t bytesWrittenSinceBarrier() {
    return registry().bytes;
}

} // namespace platform

// A private working directory for the file-based fuzz targets: made once per process (on tmpfs
// when there is one, so that tens of thousands of runs take seconds), the current directory
// during each run (libFuzzer itself reads and writes the corpus by relative paths between runs),
// emptied between runs and removed when the process ends. Header only: each fuzz target compiles
// just its own source.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzdir {

inline std::string& root() {
    static std::string path;
    return path;
}

// Removes everything below `dir` (not `dir` itself).
inline void emptyDirectory(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            emptyDirectory(path);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
}

inline void removeRoot() {
    if (root().empty()) return;
    emptyDirectory(root());
    ::rmdir(root().c_str());
}

// Creates the directory on the first call.
inline const std::string& create() {
    if (!root().empty()) return root();
    const char* base = std::getenv("TMPDIR");
    std::string parent = base && *base                     ? base
                         : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                           : "/tmp";
    std::string pattern = parent + "/tidewell-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::perror("fuzz directory");
        std::abort();
    }
    root() = buffer.data();
    std::atexit(removeRoot);
    return root();
}

// The private directory is the current directory while one of these lives.
class Inside {
  public:
    Inside() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (previous_ < 0 || ::chdir(create().c_str()) != 0) {
            std::perror("enter the fuzz directory");
            std::abort();
        }
    }
    ~Inside() {
        if (::fchdir(previous_) != 0) std::abort();
        ::close(previous_);
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

  private:
    int previous_;
};

// Names of the regular files in `dir`, unsorted.
inline std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

} // namespace fuzzdir

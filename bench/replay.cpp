// Replays the file writes of a recorded run, as the plain program a run's own work is measured
// against.
//
//   tidewell-replay TRACE DIR
//       TRACE is the output of `strace -f -s 0 -e trace=openat,close,write,pwrite64,lseek,
//       ftruncate,fsync,fdatasync,sync_file_range,rename,unlink -o TRACE PROGRAM` run in a
//       directory of which DIR is a copy taken before the run. Every file the run wrote, truncated
//       or synced is opened in DIR once, before the clock starts; then every write is made again
//       in order, with its size, at the offset it wrote at (a write(2) at the file position it
//       had, an appending one at the file's end), and so is every ftruncate, fsync, fdatasync and
//       sync_file_range of those files; an open that truncated becomes ftruncate to 0. Writes to
//       standard output and error go to /dev/null. Opens, closes, renames, unlinks and reads are
//       not made again. Prints the seconds of the replay (elapsed and processor time), the number
//       of writes and the number of syncs (fsync and fdatasync).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "tidewell-replay: %s\n", why.c_str());
    std::exit(1);
}

enum class Kind { Write, Fsync, Fdatasync, Truncate, SyncRange };

struct Op {
    Kind kind;
    int file;
    long long offset = 0;
    long long size = 0;
    unsigned flags = 0; // sync_file_range's
};

struct FileEntry {
    std::string path; // relative to DIR; "." for DIR itself
    bool directory = false;
    bool used = false;
    long long size = 0; // as the replay has made it so far
    int fd = -1;
};

// An fd of the recorded run.
struct OpenFile {
    int file;
    long long position = 0;
    bool append = false;
};

class Trace {
  public:
    explicit Trace(std::string dir) : dir_(std::move(dir)) {
        console_ = entry("/dev/null");
        files_[static_cast<std::size_t>(console_)].used = true;
    }

    void line(std::string_view text, long number) {
        line_ = number;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i > 0) text.remove_prefix(i);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (text.empty() || text.starts_with("+++") || text.starts_with("---")) return;
        if (text.find("<unfinished") != text.npos || text.find("resumed>") != text.npos)
            bad("interleaved calls: record a single thread");
        // name(args)<padding> = result
        std::size_t open = text.find('('), equals = text.rfind(" = ");
        std::size_t close = equals == text.npos ? text.npos : text.rfind(')', equals);
        if (open == text.npos || close == text.npos || close < open) bad("not a call");
        call(text.substr(0, open), text.substr(open + 1, close - open - 1),
             std::atoll(std::string(text.substr(equals + 3)).c_str()));
    }

    // Opens every file the replay touches, before the clock starts.
    void openFiles() {
        for (FileEntry& f : files_) {
            if (!f.used) continue;
            std::string path = f.path.front() == '/' ? f.path : dir_ + "/" + f.path;
            f.fd = f.directory ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY)
                               : ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            if (f.fd < 0) die("cannot open " + path);
        }
    }

    const std::vector<Op>& ops() const { return ops_; }
    const std::vector<FileEntry>& files() const { return files_; }
    long long largestWrite() const { return largest_; }
    long notReplayed() const { return notReplayed_; }

  private:
    [[noreturn]] void bad(const std::string& why) const {
        die("line " + std::to_string(line_) + ": " + why);
    }

    // The comma-separated arguments; quoted strings are kept whole (with their quotes).
    static std::vector<std::string_view> split(std::string_view args) {
        std::vector<std::string_view> parts;
        bool quoted = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == '\\' && quoted) {
                ++i;
            } else if (args[i] == '"') {
                quoted = !quoted;
            } else if (args[i] == ',' && !quoted) {
                parts.push_back(args.substr(start, i - start));
                start = i + 2; // ", "
            }
        }
        parts.push_back(args.substr(start));
        return parts;
    }

    static long long number(std::string_view s) { return std::atoll(std::string(s).c_str()); }

    // A path argument: the quoted string unescaped, trailing slashes dropped.
    std::string path(std::string_view quoted) const {
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') bad("no path");
        std::string out;
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] != '\\') {
                out.push_back(quoted[i]);
                continue;
            }
            char c = quoted[++i];
            if (c == 'x') {
                out.push_back(static_cast<char>(
                    std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
            }
        }
        while (out.size() > 1 && out.back() == '/')
            out.pop_back();
        return out.empty() ? "." : out;
    }

    int entry(const std::string& name) {
        auto [it, added] = byPath_.try_emplace(name, static_cast<int>(files_.size()));
        if (added) {
            FileEntry f;
            f.path = name;
            struct stat st {};
            std::string host = name.front() == '/' ? name : dir_ + "/" + name;
            if (::stat(host.c_str(), &st) == 0) {
                f.directory = S_ISDIR(st.st_mode);
                f.size = st.st_size;
            }
            files_.push_back(f);
        }
        return it->second;
    }

    OpenFile& fd(std::string_view arg) {
        int n = static_cast<int>(number(arg));
        auto it = fds_.find(n);
        if (it != fds_.end()) return it->second;
        if (n == 1 || n == 2) return fds_[n] = OpenFile{console_, 0, true};
        bad("fd " + std::to_string(n) + " was not opened");
    }

    FileEntry& file(const OpenFile& o) { return files_[static_cast<std::size_t>(o.file)]; }

    void add(Op op) {
        files_[static_cast<std::size_t>(op.file)].used = true;
        ops_.push_back(op);
    }

    void write(OpenFile& o, long long offset, long long size) {
        FileEntry& f = file(o);
        add({Kind::Write, o.file, offset, size});
        if (offset + size > f.size) f.size = offset + size;
        if (size > largest_) largest_ = size;
    }

    void call(std::string_view name, std::string_view argText, long long result) {
        std::vector<std::string_view> args = split(argText);
        if (name == "openat") {
            if (result < 0) return;
            if (args.size() < 3 || args[0] != "AT_FDCWD") bad("openat not from AT_FDCWD");
            int file = entry(path(args[1]));
            bool append = args[2].find("O_APPEND") != args[2].npos;
            if (args[2].find("O_DIRECTORY") != args[2].npos)
                files_[static_cast<std::size_t>(file)].directory = true;
            fds_[static_cast<int>(result)] = OpenFile{file, 0, append};
            if (args[2].find("O_TRUNC") != args[2].npos) {
                add({Kind::Truncate, file, 0, 0});
                files_[static_cast<std::size_t>(file)].size = 0;
            }
        } else if (name == "close") {
            if (result == 0) fds_.erase(static_cast<int>(number(args[0])));
        } else if (result < 0) {
            return; // a failed call changed nothing
        } else if (name == "pwrite64") {
            write(fd(args[0]), number(args[3]), result);
        } else if (name == "write") {
            OpenFile& o = fd(args[0]);
            long long at = o.append ? file(o).size : o.position;
            write(o, at, result);
            o.position = at + result;
        } else if (name == "lseek") {
            fd(args[0]).position = result;
        } else if (name == "ftruncate") {
            OpenFile& o = fd(args[0]);
            add({Kind::Truncate, o.file, number(args[1]), 0});
            file(o).size = number(args[1]);
        } else if (name == "fsync" || name == "fdatasync") {
            add({name == "fsync" ? Kind::Fsync : Kind::Fdatasync, fd(args[0]).file});
        } else if (name == "sync_file_range") {
            unsigned flags = 0;
            if (args[3].find("SYNC_FILE_RANGE_WAIT_BEFORE") != args[3].npos)
                flags |= SYNC_FILE_RANGE_WAIT_BEFORE;
            if (args[3].find("SYNC_FILE_RANGE_WRITE") != args[3].npos)
                flags |= SYNC_FILE_RANGE_WRITE;
            if (args[3].find("SYNC_FILE_RANGE_WAIT_AFTER") != args[3].npos)
                flags |= SYNC_FILE_RANGE_WAIT_AFTER;
            add({Kind::SyncRange, fd(args[0]).file, number(args[1]), number(args[2]), flags});
        } else {
            // A file removed starts empty when it is created again; the removal itself (and a
            // rename) is not made again.
            if (name == "unlink") {
                auto it = byPath_.find(path(args[0]));
                if (it != byPath_.end()) files_[static_cast<std::size_t>(it->second)].size = 0;
            }
            ++notReplayed_;
        }
    }

    std::string dir_;
    std::vector<FileEntry> files_;
    std::map<std::string, int> byPath_;
    std::map<int, OpenFile> fds_;
    std::vector<Op> ops_;
    int console_ = 0;
    long long largest_ = 0;
    long notReplayed_ = 0;
    long line_ = 0;
};

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tidewell-replay TRACE DIR\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) die(std::string("cannot read ") + argv[1]);
    Trace trace(argv[2]);
    std::string text;
    for (long n = 1; std::getline(in, text); ++n)
        trace.line(text, n);
    trace.openFiles();
    std::vector<char> bytes(static_cast<std::size_t>(trace.largestWrite()) + 1, 'x');
    const std::vector<FileEntry>& files = trace.files();
    long writes = 0, syncs = 0;

    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds();
    for (const Op& op : trace.ops()) {
        int fd = files[static_cast<std::size_t>(op.file)].fd;
        bool ok = true;
        switch (op.kind) {
        case Kind::Write:
            ok =
                ::pwrite(fd, bytes.data(), static_cast<std::size_t>(op.size), op.offset) == op.size;
            ++writes;
            break;
        case Kind::Fsync:
            ok = ::fsync(fd) == 0;
            ++syncs;
            break;
        case Kind::Fdatasync:
            ok = ::fdatasync(fd) == 0;
            ++syncs;
            break;
        case Kind::Truncate:
            ok = ::ftruncate(fd, op.offset) == 0;
            break;
        case Kind::SyncRange:
            ok = ::sync_file_range(fd, op.offset, op.size, op.flags) == 0;
            break;
        }
        if (!ok) die("replaying on " + files[static_cast<std::size_t>(op.file)].path + " failed");
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.3f %ld %ld\n", seconds, cpuSeconds() - cpuStart, writes, syncs);
    return 0;
}

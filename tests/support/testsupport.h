// Helpers for the tests: a fresh temporary directory, files written and read as bytes, hex
// bytes, and running a built program in a directory with its output captured.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh temporary directory, removed with everything in it at the end of the test. While it
// lives the current directory is the temporary one (restored at the end).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
    std::string previous_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDir(const std::string& path);
// Removes the system files of a WWIV installation in `bbsDir` made with tidewwiv's default
// directories, so that a test can build another one there (tidewwiv never replaces them).
void removeWwivSystemFiles(const std::string& bbsDir);
// Names of the entries of a directory (files and directories), sorted.
std::vector<std::string> listDir(const std::string& path);

// Bytes from hex text; spaces, line ends and "|" separators are ignored.
std::string hex(std::string_view text);
// Hex text of bytes, for readable failure messages.
std::string toHex(std::string_view bytes);

// Replaces CR LF pairs by "\n" and lone CRs by "\\r" markers, for comparing console text.
std::string lf(std::string_view text);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments in `dir`, with extra environment entries; captures the output.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::map<std::string, std::string>& env = {});

// Builds a WWIV installation in `bbsDir` with the WWIV tool at `tidewwiv` from a description
// (written there as bbs.txt), in place of one made there before; returns the tool's result.
RunResult makeWwivBbs(const std::string& tidewwiv, const std::string& bbsDir,
                      std::string_view description);

// Starts a program in `dir` with its output thrown away and returns its process id.
int spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir);
// Waits for a process started by spawn; returns its exit status (128 + signal when killed).
int waitFor(int pid);

// Starts flock(1) holding the lock of the directory `lockDir` (relative to `cwd`) for `seconds`
// seconds, as another run would, and waits until it holds it. Returns the holder's process id
// (stop it with kill and waitFor), or -1 when it did not hold the lock within five seconds
// (it is stopped then). Leaves the file lockholder.sh in `cwd`.
int holdLock(const std::string& cwd, const std::string& lockDir, int seconds);

} // namespace testsupport

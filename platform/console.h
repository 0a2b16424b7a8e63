// The console sink. Every program prints through one Console: standard output for reports and
// errors, standard error for the -E summaries and for what goes "straight to the screen".
// Format strings are always literals of the program; outside text is only ever an argument.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace platform {

class Console {
  public:
    virtual ~Console() = default;
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void printErr(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void writeOut(std::string_view text) = 0;
    virtual void writeErr(std::string_view text) = 0;
    virtual void flush() {}
    // The errno of the first failed write or flush of standard output (a full disk, a closed
    // or broken output), 0 while every byte went out. Callers flush first to learn the rest.
    int outputError() const { return outputError_; }

  protected:
    void noteOutputError(int error) {
        if (outputError_ == 0) outputError_ = error != 0 ? error : EIO;
    }

  private:
    int outputError_ = 0;
};

// Standard output and standard error of the process.
class StdConsole : public Console {
  public:
    ~StdConsole() override;
    void writeOut(std::string_view text) override;
    void writeErr(std::string_view text) override;
    void flush() override;

  private:
    void flushOut();
};

// Collects everything in two strings, for tests; failOutput makes standard output fail.
class CapturingConsole : public Console {
  public:
    void writeOut(std::string_view text) override {
        if (failOutputWith != 0)
            noteOutputError(failOutputWith);
        else
            out.append(text);
    }
    void writeErr(std::string_view text) override { err.append(text); }
    std::string out;
    std::string err;
    int failOutputWith = 0;
};

} // namespace platform

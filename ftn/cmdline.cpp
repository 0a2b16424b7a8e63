// Help, version and the end of a run, the same in every program of the suite.
#include "ftn/cmdline.h"

#include "platform/files.h"

namespace ftn {

// Turns arguments into a help or version request, answers it, and settles the exit status. One
// matcher judges a single argument, and both finders go through it, so every program accepts the
// same spellings. The finder's result goes to answerStandardRequest, whose true tells the caller
// to stop. finishRun belongs after all other printing, since it flushes the console and may
// replace a zero status.
StandardRequest standardRequest(std::string_view arg) {
    if (arg == "--help" || arg == "-?" || arg == "/?") return StandardRequest::HELP;
    if (arg == "--version") return StandardRequest::VERSION;
    // The length test comes first, so an empty argument or a lone "-" is not indexed past its end.
    if (arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'h' || arg[1] == 'H'))
        return StandardRequest::HELP;
    return StandardRequest::NONE;
}

StandardRequest findStandardRequest(const std::vector<std::string>& args) {
    StandardRequest found = StandardRequest::NONE;
    for (const std::string& arg : args) {
        StandardRequest request = standardRequest(arg);
        if (request == StandardRequest::HELP) return request;
        // Only remembered, because a later help still wins: "--version -h" gives HELP.
        if (request == StandardRequest::VERSION) found = request;
    }
    return found;
}

StandardRequest findToolRequest(const std::vector<std::string>& args, bool firstIsCommand) {
    if (!firstIsCommand) return findStandardRequest(args);
    // args[0] is the command itself; a command with nothing after it gives NONE.
    return args.size() > 1 ? standardRequest(args[1]) : StandardRequest::NONE;
}

void printVersion(platform::Console& out, const char* program) {
    out.print("%s (Tidewell) %s\n", program, TIDEWELL_VERSION);
}

bool answerStandardRequest(StandardRequest request, platform::Console& out, const char* program,
                           const std::function<void()>& printUsage) {
    switch (request) {
    case StandardRequest::HELP:
        printUsage();
        return true;
    case StandardRequest::VERSION:
        printVersion(out, program);
        return true;
    case StandardRequest::NONE:
        break;
    }
    return false;
}

bool wantsCheck(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--check") return true;
    return false;
}

bool checkOutputDirectory(platform::Console& out, const char* keyword, const std::string& prefix) {
    // An empty prefix passes without a directory lookup.
    if (prefix.empty() || platform::isDirectory(prefix)) return true;
    out.printErr("%s %s is no directory: the run cannot write there\n", keyword, prefix.c_str());
    return false;
}

int endCheck(platform::Console& out, int status) {
    if (status == 0)
        out.print("the configuration is sound\n");
    else
        out.print("the run would end with status %d\n", status);
    return status;
}

int finishRun(platform::Console& out, int status, int outputStatus) {
    // Flushing first lets a failure on still buffered text show up in outputError.
    out.flush();
    if (int e = out.outputError()) {
        out.printErr("error writing standard output. errno=%d (%s)\n", e,
                     platform::errorText(e).c_str());
        // With outputStatus 3, a status of 0 becomes 3 but a status of 2 stays 2.
        if (status == 0) status = outputStatus;
    }
    return status;
}

} // namespace ftn

// Command dispatch and usage of tidepkt.
#include "tools/tidepkt/tidepkt.h"

#include "ftn/cmdline.h"
#include "tools/tidepkt/pktlist.h"
#include "tools/tidepkt/pktpost.h"

namespace tidepkt {
namespace {

// Chooses what a run of tidepkt does and returns its exit status. runTidepkt first answers
// requests for help or the version, then passes "list" to listPacket and "post" through
// parsePostArgs to postMessage. A mistake in the arguments ends in usageError, which the post code
// also calls when a new packet lacks an address.
constexpr const char* kUsage =
    "usage: tidepkt list FILE\n"
    "       tidepkt post FILE [options] < text\n"
    "\n"
    "list   prints the packet header and every message (offset, addresses, attribute, cost,\n"
    "       date-time, to, from, subject, text lines); control bytes show as ^A etc.\n"
    "post   adds one message to FILE: a new packet, or appended over the end marker of an\n"
    "       existing one. The text comes from standard input (LF line ends become CR).\n"
    "\n"
    "post options:\n"
    "  --from-node NET/NODE    originating address of the message (addresses may be written\n"
    "                          ZONE:NET/NODE.POINT@DOMAIN; a zone goes into the zone words of\n"
    "                          a new packet's header, point and domain are dropped)\n"
    "  --to-node NET/NODE      destination address of the message\n"
    "  --packet-from NET/NODE  packet header origin of a new packet (default --from-node)\n"
    "  --packet-to NET/NODE    packet header destination of a new packet (default --to-node)\n"
    "  --from NAME             from-name (default \"Sysop\")\n"
    "  --to NAME               to-name (default \"All\")\n"
    "  --subject TEXT          subject (default empty)\n"
    "  --date \"DD Mon YY  HH:MM:SS\"  message date (default now); also dates a new packet\n"
    "  --attr HEX              attribute word, e.g. 0x0101 (default 0)\n"
    "  --cost N                cost word (default 0)\n"
    "  --area TAG              echomail: the text begins with \"AREA:TAG\"\n"
    "  --kludge TEXT           a ^A kludge line after the AREA line (repeatable)\n"
    "  --origin TEXT           \" * Origin: TEXT\" after the text\n"
    "  --seen-by TEXT          a \"SEEN-BY: TEXT\" line after the origin (repeatable)\n"
    "  --path TEXT             a \"^APATH: TEXT\" line after the SEEN-BY lines (repeatable)\n"
    "  --text-file FILE        read the text from FILE instead of standard input\n"
    "\n"
    "  --help, -h, -?          this text        --version  the version\n"
    "\n"
    "exit status: 0 done, 1 error, 2 bad arguments, 3 damaged packet (list). See tidepkt(1).\n";

// Requested help goes to standard output, while the usage after a mistake goes to standard error
// and stays out of redirected output. The text is passed as an argument to "%s", so a percent sign
// in it would print as it is.
void printUsage(platform::Console& console, bool toError) {
    if (toError)
        console.printErr("%s", kUsage);
    else
        console.print("%s", kUsage);
}

} // namespace

// Returns the status so that callers can report the problem and leave in one statement.
int usageError(platform::Console& console, const std::string& problem) {
    console.printErr("tidepkt: %s\n", problem.c_str());
    printUsage(console, true);
    return EXIT_USAGE;
}

int runTidepkt(const std::vector<std::string>& args, platform::Console& console,
               std::string_view standardInput) {
    // Must come first, since args[0] is read right after it.
    if (args.empty()) return usageError(console, "no command given");
    const std::string& command = args[0];
    ftn::StandardRequest request =
        ftn::findToolRequest(args, command == "list" || command == "post");
    // The bare word "help" is handled like --help.
    if (command == "help") request = ftn::StandardRequest::HELP;
    // Answered before the operands are checked, so a request for help is not turned down for a
    // missing FILE.
    if (ftn::answerStandardRequest(request, console, "tidepkt",
                                   [&] { printUsage(console, false); }))
        return EXIT_DONE;
    if (command == "list") {
        // The two are the command and FILE.
        if (args.size() != 2) return usageError(console, "list takes exactly one FILE");
        // Without this, a mistyped option would be taken for a file name and end in an open error
        // instead of the usage.
        if (args[1].rfind("--", 0) == 0) return usageError(console, "unknown option " + args[1]);
        return listPacket(args[1], console);
    }
    if (command == "post") {
        // Hides the StandardRequest of the same name above, which is finished with by now.
        PostRequest request;
        std::string problem;
        // The 0 is the index of the command; parsing starts at the argument after it.
        if (!parsePostArgs(args, 0, request, problem)) return usageError(console, problem);
        return postMessage(request, console, standardInput);
    }
    return usageError(console, "unknown command " + command);
}

} // namespace tidepkt

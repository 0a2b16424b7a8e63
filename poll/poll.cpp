// beckon: reads the addresses and the outbound directory from the command line and makes sure
// every address has its flow file, created empty when it is missing.
#include "poll/poll.h"

#include "ftn/cmdline.h"
#include "ftn/naming.h"
#include "ftn/numbers.h"
#include "platform/files.h"

#include <cctype>

namespace beckon {
namespace {

// The DOS print-string service: the text up to (not including) the first '$'.
void printDosString(platform::Console& console, std::string_view text) {
    std::size_t dollar = text.find('$');
    std::string shown(text.substr(0, dollar));
    console.print("%s", shown.c_str());
}

// One "%d" conversion at `pos` into a 16-bit field (its low 16 bits count). Advances `pos` past
// what it read; false when there is no number (nothing is stored then).
bool scanNumber16(std::string_view text, std::size_t& pos, std::int16_t& value) {
    std::int32_t number = 0;
    if (!ftn::scanDecimal(text, pos, number)) return false;
    value = ftn::low16(number);
    return true;
}

// The flow-file letter of an address switch, or 0 when the letter is not one.
char switchFlavour(char letter) {
    switch (letter) {
    case 'c':
        return 'C';
    case 'h':
        return 'H';
    case 'n':
        return 'F';
    default:
        return 0;
    }
}

// A directory written the Linux way: with '/' and without any backslash.
bool usesSlashes(std::string_view dir) {
    return dir.find('/') != std::string_view::npos && dir.find('\\') == std::string_view::npos;
}

} // namespace

ftn::NodeAddress readPollAddress(std::string_view text) {
    ftn::NodeAddress address{0, 0};
    // "2:250/1" as a mailer writes it is 250/1 (a ".point" or "@domain" after the node ends
    // its number, as every non-digit does).
    text.remove_prefix(ftn::readZonePrefix(text).length);
    std::size_t pos = 0;
    if (!scanNumber16(text, pos, address.net)) return address;
    if (pos >= text.size() || text[pos] != '/') return address;
    ++pos;
    scanNumber16(text, pos, address.node);
    return address;
}

PollRequest parsePollArguments(const std::vector<std::string>& args, platform::Console& console) {
    PollRequest request;
    for (const std::string& arg : args) {
        if (arg.empty() || arg[0] != '-') continue;
        char letter = arg.size() > 1
                          ? static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])))
                          : '\0';
        if (char flavour = switchFlavour(letter)) {
            if (arg.size() <= 3) {
                console.printErr("\n No address listed, skipping\n");
            } else if (request.entries.size() >= MAX_POLL_ADDRESSES) {
                console.print("Too many addresses (at most %d), skipping '%s'\r\n",
                              static_cast<int>(MAX_POLL_ADDRESSES), arg.c_str());
            } else {
                ftn::NodeAddress address = readPollAddress(std::string_view(arg).substr(2));
                request.entries.push_back({address.net, address.node, flavour});
            }
        } else if (letter == 'p') {
            request.outboundDir = arg.substr(2);
        } else {
            console.print("I don't understand '%s' skipping it.\r\n", arg.c_str());
        }
    }
    // The name format puts its own separator behind the directory.
    std::string& dir = request.outboundDir;
    if (!dir.empty() &&
        (dir.back() == '\\' || (dir.back() == '/' && usesSlashes(dir) && dir.size() > 1)))
        dir.pop_back();
    return request;
}

std::string flowFileNameAsWritten(const std::string& dir, const PollEntry& entry) {
    std::string name = ftn::pollFlowFileName(dir, entry.net, entry.node, entry.flavour);
    // Both separators name the same file; a directory written with '/' gets a '/' before the
    // name, so that a message shows the path the way the sysop wrote it.
    if (usesSlashes(dir)) name[dir.size()] = '/';
    return name;
}

void printUsage(platform::Console& console) {
    printDosString(console,
                   "Put a file in queue for netmail transmission to a remote system. \r\n\n$");
    console.print(
        "%s", "Beckon -[N,H,C]net/node -Ppath\n\n"
              "-Nnet/node ...... Mark this as a 'Normal' file for net/node\n"
              "-Hnet/node ...... Mark this as a 'Hold for pickup' file for net/node\n"
              "-Cnet/node ...... Mark this as a 'Continuous Send (Crash)' file for net/node\n"
              "-P ......... Path to your outbound holding area. If you don't \n"
              "             specify one, beckon will use \\BINKLEY\\OUTBOUND.\n\n"
              "  You can poll more than one address just by adding more -c/-h/-n\n"
              "  address to the command line (up to 15), mixing their tags.\n"
              "  An address may be written zone:net/node.point@domain; beckon uses net/node.\n\n"
              "--help, -h, -? ... this text      --version ... the version\n");
}

int runBeckon(const std::vector<std::string>& args, platform::Console& console) {
    // -H holds a node, so only a bare -h (no address) asks for help.
    if (ftn::answerStandardRequest(ftn::findStandardRequest(args), console, "beckon",
                                   [&] { printUsage(console); }))
        return 0;
    if (args.empty()) {
        printUsage(console);
        return 1;
    }
    PollRequest request = parsePollArguments(args, console);
    for (const PollEntry& entry : request.entries) {
        std::string name = flowFileNameAsWritten(request.outboundDir, entry);
        // Appending creates a missing flow file empty and leaves an existing one as it is.
        int error = 0;
        platform::File flow = platform::File::openAppend(name, error);
        if (!flow.isOpen()) {
            console.print("Can't open FLO file (%s), errno=%d\r\n", name.c_str(), error);
            printUsage(console);
            return 1;
        }
        flow.close();
        console.printErr("Poll generated for %d/%d\n", entry.net, entry.node);
    }
    return 0;
}

} // namespace beckon

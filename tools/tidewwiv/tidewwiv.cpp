// Command dispatch and usage of tidewwiv.
#include "tools/tidewwiv/tidewwiv.h"

#include "ftn/cmdline.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "tools/tidewwiv/wwivlist.h"
#include "tools/tidewwiv/wwivposts.h"

#include <string>

namespace tidewwiv {
namespace {

// Runs tidewwiv from one table: each row holds a command's name, the least and greatest number of
// its operands, its usage text and the function that does the work. runTidewwiv searches the table
// for the command, checks the count and calls the function, and printUsage builds the help from
// the same rows. A new row is therefore enough to add a command to both.
const WwivCommand COMMANDS[] = {
    {"create", 2, 2,
     "create DIR DESCRIPTION-FILE\n"
     "        builds a WWIV installation in DIR (CONFIG.DAT there, the system files in its\n"
     "        data directory) from the description file",
     runCreate},
    {"list", 1, 1,
     "list DIR\n"
     "        lists the installation in DIR: system, status, subs, users, WWIVnet systems",
     runList},
    {"posts", 2, 2,
     "posts DIR SUB\n"
     "        lists the posts of a sub (its file name or number): header fields, then the\n"
     "        text as stored, control bytes shown as <XX>",
     runPosts},
    {"check", 1, 2,
     "check DIR [SUB]\n"
     "        checks the message base of a sub, or of every sub: texts present, block chains\n"
     "        inside the .DAT file, no block used twice, the block table agreeing",
     runCheck},
    {"post", 5, 6,
     "post DIR SUB USER TITLE TEXTFILE [TO]\n"
     "        posts TEXTFILE in a sub as BBS user number USER would; TO names the recipient,\n"
     "        for netmail with an address and markers: \"Bob @250/12 via 250/1 *CUT\"",
     runPost},
};

// Each usage text starts with the command's name and indents its own further lines, so only the
// program name is put in front.
void printUsage(platform::Console& console, bool toError) {
    std::string usage = "usage:\n";
    for (const WwivCommand& c : COMMANDS) {
        usage += "  tidewwiv ";
        usage += c.usage;
        usage += "\n";
    }
    usage += "  tidewwiv --help | -h | -? | --version\n";
    usage += "\nexit status: 0 done, 1 error, 2 bad arguments. See tidewwiv(1).\n";
    if (toError)
        console.printErr("%s", usage.c_str());
    else
        console.print("%s", usage.c_str());
}

int usageError(platform::Console& console, const std::string& problem) {
    console.printErr("tidewwiv: %s\n", problem.c_str());
    printUsage(console, true);
    return EXIT_USAGE;
}

} // namespace

int runTidewwiv(const std::vector<std::string>& args, platform::Console& console) {
    // Guards args[0] below, and also the subtraction in the operand count, which is unsigned.
    if (args.empty()) return usageError(console, "no command given");
    // Worked out before the main loop because findToolRequest needs to know whether the first
    // argument is a command.
    bool isCommand = false;
    for (const WwivCommand& c : COMMANDS)
        isCommand = isCommand || args[0] == c.name;
    ftn::StandardRequest request = ftn::findToolRequest(args, isCommand);
    if (args[0] == "help") request = ftn::StandardRequest::HELP;
    if (ftn::answerStandardRequest(request, console, "tidewwiv",
                                   [&] { printUsage(console, false); }))
        return EXIT_DONE;
    for (const WwivCommand& c : COMMANDS) {
        if (args[0] != c.name) continue;
        // The command itself is not counted. "post DIR SUB USER TITLE TEXTFILE" is 6 arguments and
        // 5 operands, the least that post accepts; TO makes it 6.
        std::size_t operands = args.size() - 1;
        if (operands < c.minArgs || operands > c.maxArgs)
            return usageError(console, "wrong number of arguments for " + args[0]);
        // The function gets the whole list, so its first operand is args[1].
        return c.run(args, console);
    }
    // Reached only when no row has this name, since a matching row returns from inside the loop.
    return usageError(console, "unknown command " + args[0]);
}

} // namespace tidewwiv

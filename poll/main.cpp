// beckon: makes the mailer poll or hold nodes.
#include "platform/console.h"
#include "platform/process.h"
#include "poll/poll.h"

int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    return beckon::runBeckon(std::vector<std::string>(argv + 1, argv + argc), console);
}

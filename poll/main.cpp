// beckon: makes the mailer poll or hold nodes.
#include "ftn/cmdline.h"
#include "platform/console.h"
#include "platform/process.h"
#include "poll/poll.h"

int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    int status = beckon::runBeckon(std::vector<std::string>(argv + 1, argv + argc), console);
    return ftn::finishRun(console, status, 1);
}

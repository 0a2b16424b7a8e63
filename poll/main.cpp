// beckon: makes the mailer poll or hold nodes.
#include "platform/console.h"
#include "poll/poll.h"

int main(int argc, char** argv) {
    platform::StdConsole console;
    return beckon::runBeckon(std::vector<std::string>(argv + 1, argv + argc), console);
}

// tidepkt: lists FidoNet packets and posts messages into them.
#include "ftn/cmdline.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tools/tidepkt/tidepkt.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    int status = tidepkt::runTidepkt(std::vector<std::string>(argv + 1, argv + argc), console);
    return ftn::finishRun(console, status, 1);
}

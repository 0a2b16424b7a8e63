// tidepkt: lists FidoNet packets and posts messages into them.
#include "platform/console.h"
#include "platform/process.h"
#include "tools/tidepkt.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    return tidepkt::runTidepkt(std::vector<std::string>(argv + 1, argv + argc), console);
}

// tidewwiv: builds and lists WWIV installations.
#include "ftn/cmdline.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tools/tidewwiv/tidewwiv.h"

#include <string>
#include <vector>

// Passes the arguments after the program name to runTidewwiv, and returns what ftn::finishRun
// makes of its status as the exit code.
int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    int status = tidewwiv::runTidewwiv(std::vector<std::string>(argv + 1, argv + argc), console);
    return ftn::finishRun(console, status, 1);
}

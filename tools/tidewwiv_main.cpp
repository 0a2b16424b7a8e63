// tidewwiv: builds and lists WWIV installations.
#include "platform/console.h"
#include "tools/tidewwiv.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::StdConsole console;
    return tidewwiv::runTidewwiv(std::vector<std::string>(argv + 1, argv + argc), console);
}

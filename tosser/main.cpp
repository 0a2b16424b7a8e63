// tidemesh: the FidoNet tosser and router.
#include "platform/console.h"
#include "platform/process.h"
#include "tosser/run.h"

int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    return tosser::runTosser(std::vector<std::string>(argv + 1, argv + argc), console);
}

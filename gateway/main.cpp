// quaymark: the FidoNet <-> WWIV gateway.
#include "gateway/run.h"
#include "platform/console.h"
#include "platform/process.h"

// Passes on the arguments after the program name and returns the run's status as exit code.
int main(int argc, char** argv) {
    platform::startProgram();
    platform::StdConsole console;
    return gateway::runGateway(std::vector<std::string>(argv + 1, argv + argc), console);
}

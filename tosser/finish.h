// Outbound finishing: ARCmail nodes' packets go to the archiver and the bundles are announced
// to a Binkley-style (flow file) or FrontDoor-style (stored .MSG) mailer.
#pragma once

#include <string>

namespace tosser {

struct Tosser;

void finishOutbound(Tosser& tosser);
// Runs a command (through the command interpreter when useShell) with the environment plus
// "TIDEWELL=TRUE"; returns the low byte of its exit status. The current directory is restored.
int runExternal(const std::string& command, bool useShell);

} // namespace tosser

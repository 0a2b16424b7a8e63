// tidemesh --check: the configuration as a run would load it, said and summed up, with nothing
// touched (no lock, no file written, the inbound as it was).
#pragma once

namespace tosser {

struct Tosser;

// After the configuration is loaded (its warnings and errors printed): checks the directories the
// run would read and write, prints the summary on standard output and returns the status the
// run would give for what the check can see (0 when the configuration is sound).
int checkConfiguration(Tosser& tosser);

} // namespace tosser

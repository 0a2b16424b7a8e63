// quaymark --check: the WWIV system and the gateway configuration as a run would load them, the
// users of the served nodes, and a summary of what waits, with nothing touched (no lock, no
// file written, no stale INPUT.MSG deleted, the inbound as it was).
#pragma once

namespace gateway {

struct Gateway;

// After the WWIV system and the configuration are loaded: logs in each served node's user as the
// run would (saying what is wrong), prints the summary on standard output and returns the status
// the run would give for what the check can see (0 when the configuration is sound).
int checkConfiguration(Gateway& g);

} // namespace gateway

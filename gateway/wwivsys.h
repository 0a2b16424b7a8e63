// Start-up against the WWIV installation: the clock check, CONFIG.DAT, STATUS.DAT, SUBS.DAT,
// BBSDATA.NET and DIRS.DAT, the stale INPUT.MSG and the initial user; and the
// one write-back of STATUS.DAT.
#pragma once

#include "wwiv/msgbase.h"

namespace gateway {

struct Gateway;

// Loads the WWIV system into g.wwiv; on failure prints its message and sets runStatus 1 or 2.
void loadWwivSystem(Gateway& g);
// Writes the in-memory STATUS.DAT back whole. A failure is reported on standard error and
// returns false (the import then stops with status 2).
bool saveStatus(Gateway& g);

// Keeps STATUS.DAT's next message serial above every serial of a sub the run has read: a
// counter that is not (a short, damaged or set-back STATUS.DAT) is raised, said in one line on
// standard error, and written back.
void keepSerialAbove(Gateway& g, const wwiv::SubIndex& sub);

} // namespace gateway

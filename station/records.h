// The station's program-wide records, one instance each for the whole run:
// its settings, the time sheet being typed, and the role labels.
#pragma once

#include "console/text.h"
#include "link/record_types.h"

// The settings read from "crpost.cfg" and reviewed on the configuration page;
// fixed for the rest of the run once the page has ended.
extern StationSettings settings;

// The time sheet of the form on the main screen. `number` is 1 after the
// configuration page and is never cleared; the other texts are emptied after
// each sheet sent.
extern Sheet sheet;

// The role labels by role: [1] "PARTENZA P." (start control), [2]
// "ARRIVO   P." (finish control); [0] stays empty. Filled by fillRoleLabel().
extern Text roleLabel[3];

// Fills `roleLabel` (once, at start-up).
void fillRoleLabel();

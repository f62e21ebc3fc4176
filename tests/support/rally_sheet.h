// One finish sheet through a whole rally, for the tests that run the same
// rally with programs built another way (the Windows build under Wine, an ARM
// build under emulation) and compare what race direction keeps with what the
// programs of this build keep.
#pragma once

#include <string>

#include "tests/support/crnode_process.h"

// A log or printout without the dates and times of day of its run (the
// start banner's, the message headings'), which differ between runs.
std::string withoutTimes(const std::string& text);

// Makes the folders of one rally under `root`: race direction's
// ("direzione", DIREZ on NET) and a finish control's of stage 3 ("arrivo",
// ARR1). Returns root.
std::string makeRallyFolders(const std::string& root);

// One finish sheet (cars 17, 4 and 251) from the control that
// `controlCommand` starts to race direction that `raceCommand` starts, over
// `node`, with the comment and message given (each one more line on the
// link); both ended with ALT-X once the acknowledgement is back at the
// control. `slowMs` bounds each wait for a program that runs slowly (the
// first start under Wine makes its configuration). Fails the test on the way
// when a step does not happen.
void sendFinishSheet(const std::string& root, const std::string& raceCommand,
                     const std::string& controlCommand, CrnodeProcess& node,
                     const std::string& comment, const std::string& message, int slowMs = 60000);

// The station program crpost: start-up, main loop and the station's records.
#pragma once

// The program entry: runs until ALT-X (or an absent driver); returns the exit
// status, always 0.
int runStation();

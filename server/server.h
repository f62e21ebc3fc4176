// The server program crbase: start-up, main loop and race direction's records.
#pragma once

// The program entry: runs until ALT-X (or a failed start-up check); returns
// the exit status, always 0.
int runServer();

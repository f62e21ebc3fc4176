// crnode: the packet network on one machine.
#pragma once

// The program entry with its command line; returns the exit status.
int runNode(int argc, char** argv);

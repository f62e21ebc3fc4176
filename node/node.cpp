#include "node/node.h"

int runNode(int, char**) { return 0; }

#include "server/server.h"

int runServer() { return 0; }

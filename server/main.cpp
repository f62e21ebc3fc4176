#include "server/server.h"

int main() { return runServer(); }

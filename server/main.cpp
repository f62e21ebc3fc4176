// crbase: race direction's program.
#include "server/server.h"

int main() {
    return runServer();
}

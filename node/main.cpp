/*
 * Hands the command line to runNode and returns its exit code.
 */
#include "node/node.h"

int main(int argc, char** argv) {
    return runNode(argc, argv);
}

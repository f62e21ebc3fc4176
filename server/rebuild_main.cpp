// crrebuild: the results journal made again from race direction's log.
#include "server/rebuild.h"

int main(int argc, char** argv) {
    return runRebuild(argc, argv);
}

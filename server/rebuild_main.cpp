// crrebuild: the results journal made again from race direction's log.
#include "console/command_line.h"
#include "server/rebuild.h"

int main(int argc, char** argv) {
    if (answerVersion(argc, argv, "crrebuild")) return 0;
    return runRebuild(argc, argv);
}

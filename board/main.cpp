/*
 * Offers the arguments to answerVersion first and ends with 0 when it returns true; otherwise
 * runBoard's result becomes the exit status.
 */
#include "board/board_faces.h"
#include "console/command_line.h"

int main(int argc, char** argv) {
    if (answerVersion(argc, argv, "crboard")) return 0;
    return runBoard(argc, argv);
}

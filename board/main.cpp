/*
 * Hands the command line to runBoard, whose result becomes the exit status.
 */
#include "board/board_faces.h"

int main(int argc, char** argv) {
    return runBoard(argc, argv);
}

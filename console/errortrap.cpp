/*
 * Keeps one sticky flag, so repeated failures read as one.
 */
#include "console/errortrap.h"

int16_t errorFlag = 0;

void raiseError() {
    errorFlag = 1;
}

void resetErrorTrap() {
    errorFlag = 0;
}

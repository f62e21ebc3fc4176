#include "station/station.h"

int main() { return runStation(); }

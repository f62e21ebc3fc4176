#include "station/station.h"

int runStation() { return 0; }

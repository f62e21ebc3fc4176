// The station's program-wide records.
#include "station/records.h"

// Holds the station's shared records and fills role labels of equal width.
StationSettings settings;
Sheet sheet;
Text roleLabel[3];

void fillRoleLabel() {
    roleLabel[0] = "";
    roleLabel[1] = "PARTENZA P.";
    roleLabel[2] = "ARRIVO   P.";
}

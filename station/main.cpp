// crpost: the station program at a stage control.
#include "station/station.h"

int main() {
    return runStation();
}

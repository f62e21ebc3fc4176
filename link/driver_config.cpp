#include "link/driver_config.h"

#include <cstdio>
#include <cstdlib>

bool parseDriverAddress(const Text&, DriverAddress&) { return false; }

std::unique_ptr<DriverBackend> makeDriverBackend(const DriverAddress&) { return nullptr; }

std::unique_ptr<DriverBackend> driverFromEnvironment() { return nullptr; }

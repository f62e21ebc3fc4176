// The three backends that stand in for the resident driver (see driver_config.h
// for the CR_DRIVER forms that choose them). Each is not yet connected: its
// present() reaches the endpoint.
#pragma once

#include <memory>

#include "console/text.h"
#include "link/driver.h"

// tcp:HOST:PORT, a raw byte stream; present when the connect succeeds.
std::unique_ptr<DriverBackend> makeTcpBackend(const Text& host, int port);

// serial:DEVICE[:BAUD], raw 8N1; present when the device opens and takes the
// settings.
std::unique_ptr<DriverBackend> makeSerialBackend(const Text& device, int baud);

// True for the baud rates a serial port can be set to.
bool serialBaudSupported(int baud);

// agw:HOST:PORT, the TNC's terminal mode over AGWPE TCP; present when the
// connect succeeds and the version query is answered within 2 s.
std::unique_ptr<DriverBackend> makeAgwBackend(const Text& host, int port);

// Where the driver is: the environment variable CR_DRIVER, read once at start.
//
//   agw:HOST:PORT            a TNC speaking the AGWPE TCP protocol (default
//                            agw:127.0.0.1:8000)
//   tcp:HOST:PORT            a raw byte stream
//   serial:DEVICE[:BAUD]     a TNC in terminal mode on a serial port, raw 8N1,
//                            9600 baud unless given (a ':' at the end, with
//                            no baud after it, is none of the forms)
#pragma once

#include <memory>

#include "console/text.h"
#include "link/driver.h"

inline constexpr const char* kDefaultDriver = "agw:127.0.0.1:8000";

struct DriverAddress {
    enum class Kind { agw, tcp, serial } kind = Kind::agw;
    Text host;
    int port = 0;
    Text device;
    int baud = 9600;
};

// Parses one CR_DRIVER value; false when it is none of the forms.
bool parseDriverAddress(const Text& value, DriverAddress& out);

// A backend for the address (not yet connected: present() does that).
std::unique_ptr<DriverBackend> makeDriverBackend(const DriverAddress& address);

// The backend CR_DRIVER names (the default when unset); nullptr for a value
// that is none of the forms, which the programs treat as an absent driver.
std::unique_ptr<DriverBackend> driverFromEnvironment();

// The line that follows the message of an absent driver: CR_DRIVER's value
// (or that it is unset and the default was tried), the address or port tried
// and why it failed (`backend`'s failure(); may be nullptr), and what to
// check; for a value that is none of the forms, the accepted forms. Shown as
// plain text (control and non-ASCII bytes as '?'), without a line end.
Text driverAbsentAdvice(const DriverBackend* backend);

// Writes driverAbsentAdvice on standard error, as a line.
void explainAbsentDriver(const DriverBackend* backend);

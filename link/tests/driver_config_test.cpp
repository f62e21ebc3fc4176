// CR_DRIVER: the three forms, the default, and a value that is none of them.
#include "link/driver_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// Runs a table of CR_DRIVER values through parseDriverAddress, then calls driverFromEnvironment
// with the variable unset, well formed and unusable. The first test looks at the parsed address
// alone. The second changes the environment of the whole test process, so it clears the variable
// again before its last checks.
TEST(DriverConfig, Forms) {
    using K = DriverAddress::Kind;
    // Ports 0 and 65536 are refused, and so is the baud rate 1234, though 1200 passes. In the
    // by-path device the text after the last colon is "1.0", which is no whole number, so the
    // entire name is the device and the rate is the default 9600.
    struct Case {
        Text value;
        bool ok;
        K kind;
        Text hostOrDevice;
        int portOrBaud;
    } cases[] = {
        {"agw:127.0.0.1:8000", true, K::agw, "127.0.0.1", 8000},
        {"tcp:tnc.example:4001", true, K::tcp, "tnc.example", 4001},
        {"tcp:[::1]:65535", true, K::tcp, "::1", 65535},
        {"serial:/dev/ttyUSB0", true, K::serial, "/dev/ttyUSB0", 9600},
        {"serial:/dev/ttyS1:1200", true, K::serial, "/dev/ttyS1", 1200},
        {"serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", true, K::serial,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", 9600},
        {"serial:/dev/ttyS1:1234", false, K::serial, "", 0},
        {"serial:", false, K::serial, "", 0},
        {"serial::9600", false, K::serial, "", 0},
        {"agw:127.0.0.1", false, K::agw, "", 0},
        {"agw::8000", false, K::agw, "", 0},
        {"agw:host:0", false, K::agw, "", 0},
        {"agw:host:65536", false, K::agw, "", 0},
        {"agw:host:80x", false, K::agw, "", 0},
        {"AGW:host:8000", false, K::agw, "", 0},
        {"udp:host:8000", false, K::agw, "", 0},
        {"", false, K::agw, "", 0},
    };
    for (const Case& c : cases) {
        DriverAddress a;
        ASSERT_EQ(parseDriverAddress(c.value, a), c.ok) << c.value;
        // A refused value leaves no address to compare; the remaining members of its row are
        // fillers.
        if (!c.ok) continue;
        EXPECT_EQ(a.kind, c.kind) << c.value;
        if (c.kind == K::serial) {
            EXPECT_EQ(a.device, c.hostOrDevice);
            EXPECT_EQ(a.baud, c.portOrBaud);
        } else {
            EXPECT_EQ(a.host, c.hostOrDevice);
            EXPECT_EQ(a.port, c.portOrBaud);
        }
    }
    DriverAddress a;
    ASSERT_TRUE(parseDriverAddress(kDefaultDriver, a));
    EXPECT_EQ(a.kind, K::agw);
}

TEST(DriverConfig, FromTheEnvironment) {
    unsetenv("CR_DRIVER");
    EXPECT_NE(driverFromEnvironment(), nullptr);  // the default
    setenv("CR_DRIVER", "tcp:127.0.0.1:1", 1);
    EXPECT_NE(driverFromEnvironment(), nullptr);
    setenv("CR_DRIVER", "nonsense\x1b[2J", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(driverFromEnvironment(), nullptr);
    Text out = testing::internal::GetCapturedStdout();
    unsetenv("CR_DRIVER");
    EXPECT_EQ(out.find('\x1b'), Text::npos);  // the value is shown as plain text
    EXPECT_NE(out.find("CR_DRIVER"), Text::npos);
    EXPECT_NE(out.find("agw:HOST:PORT"), Text::npos);
    EXPECT_NE(out.find("serial:DEVICE:BAUD"), Text::npos);
    // With no output at all both sides would be npos and agree; the searches above rule that out.
    EXPECT_EQ(out.find('\n'), out.size() - 1);  // one line
}

}  // namespace

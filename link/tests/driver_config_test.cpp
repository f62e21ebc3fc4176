// CR_DRIVER: the three forms, the default, and a value that is none of them.
#include "link/driver_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <vector>

namespace {

TEST(DriverConfig, Forms) {
    using K = DriverAddress::Kind;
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
        {"serial:COM3:", false, K::serial, "", 0},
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // said after the driver message
    Text advice = driverAbsentAdvice(nullptr);
    unsetenv("CR_DRIVER");
    EXPECT_EQ(advice.find('\x1b'), Text::npos);  // the value is shown as plain text
    EXPECT_NE(advice.find("CR_DRIVER=\"nonsense?[2J\" non valido"), Text::npos) << advice;
    EXPECT_NE(advice.find("agw:HOST:PORTA"), Text::npos);
    EXPECT_NE(advice.find("serial:PORTA:BAUD"), Text::npos);
    EXPECT_EQ(advice.find('\n'), Text::npos);  // one line
}

// The line after the message of an absent driver, with the real backends
// failing: it names CR_DRIVER's value, the address or port tried, the
// system's reason and what to check, and a value that is no form apart.
TEST(DriverConfig, AbsentDriverAdviceNamesWhatWasTried) {
#ifdef _WIN32
    const Text absentPort = "COM97";
#else
    const Text absentPort = "/nonexistent/ttyUSB9";
#endif
    const Text serial = "serial:" + absentPort;
    struct Case {
        Text value;  // empty: CR_DRIVER unset
        std::vector<Text> said;
    };
    const Case cases[] = {
        {"",
         {"CR_DRIVER non impostato, provato il predefinito agw:127.0.0.1:8000", "127.0.0.1:8000",
          "Direwolf o crnode"}},
        {"agw:127.0.0.1:1",
         {"CR_DRIVER=agw:127.0.0.1:1: nessun TNC AGW raggiunto a 127.0.0.1:1 (",
          "). Controllare che Direwolf o crnode sia avviato"}},
        {"tcp:127.0.0.1:1",
         {"CR_DRIVER=tcp:127.0.0.1:1: nessun collegamento a 127.0.0.1:1 (", "in ascolto"}},
        {"tcp:no-such-host.invalid:4001", {"(nome no-such-host.invalid non risolto)"}},
        {serial,
         {"CR_DRIVER=" + serial + ": porta seriale " + absentPort + " non aperta (",
          "). Controllare che la porta esista"}},
        {"serial:COM3:", {"CR_DRIVER=\"serial:COM3:\" non valido; forme accettate"}},
    };
    for (const Case& c : cases) {
        if (c.value.empty()) {
            unsetenv("CR_DRIVER");
        } else {
            setenv("CR_DRIVER", c.value.c_str(), 1);
        }
        std::unique_ptr<DriverBackend> backend = driverFromEnvironment();
        // The default may find a real TNC on this machine: only its words are looked at.
        if (backend && !c.value.empty()) {
            EXPECT_FALSE(backend->present()) << c.value;
        }
        const Text advice = driverAbsentAdvice(backend.get());
        for (const Text& part : c.said) EXPECT_NE(advice.find(part), Text::npos) << advice;
        EXPECT_EQ(advice.find("()"), Text::npos) << advice;
    }
    unsetenv("CR_DRIVER");
}

}  // namespace

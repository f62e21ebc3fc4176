// What every program answers to --help and --version: status 0, its name and
// release or its usage on standard output, and the driver never tried (a
// listening peer named by CR_DRIVER gets no connection).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "console/command_line.h"
#include "tests/support/child_process.h"
#include "tests/support/tcp_listener.h"

namespace {

struct Asked {
    const char* program;
    std::vector<std::string> args;
    std::string opening;  // what standard output starts with
};

TEST(CommandLine, HelpAndVersionNeverTouchTheDriver) {
    TcpListener peer;
    ASSERT_GT(peer.port(), 0);
    const std::string driver = "tcp:127.0.0.1:" + std::to_string(peer.port());
    ASSERT_EQ(setenv("CR_DRIVER", driver.c_str(), 1), 0);
    const std::string version = std::string(kProgramVersion) + "\n";
    const Asked cases[] = {
        {"crpost", {"--version"}, "crpost " + version},
        {"crpost", {"ignored", "--help"}, "uso: crpost\n"},
        {"crbase", {"--version"}, "crbase " + version},
        {"crbase", {"--help", "--version"}, "uso: crbase\n"},
        {"crnode", {"--version"}, "crnode " + version},
        {"crnode", {"--help"}, "uso: crnode "},
        {"crboard", {"--version"}, "crboard " + version},
        {"crboard", {"--help"}, "uso: crboard "},
        {"crrebuild", {"--version"}, "crrebuild " + version},
        {"crrebuild", {"--help"}, "uso: crrebuild "},
        {"crresults", {"--version"}, "crresults " + version},
        {"crresults", {"--help"}, "uso: crresults "},
    };
    for (const Asked& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(child.start(std::string(CR_BIN_DIR) + "/" + c.program, c.args)) << c.program;
        const std::string out = child.readAll(5000);
        EXPECT_EQ(child.wait(5000), 0) << c.program << " " << c.args[0];
        EXPECT_EQ(out.rfind(c.opening, 0), 0u) << c.program << " " << c.args[0] << ": " << out;
        // crboard's usage line is its options' own.
        if (c.args.back() == "--help" && std::string(c.program) != "crboard") {
            EXPECT_NE(out.find("--version"), std::string::npos) << c.program << ": " << out;
        }
    }
    unsetenv("CR_DRIVER");
    EXPECT_EQ(peer.accept(0), -1);
}

}  // namespace

// The printer on Windows: a device or pipe that takes nothing holds race
// direction up no longer than a file does; its printouts wait and reach it
// whole and in order once it takes data again.
#include <gtest/gtest.h>
#include <winsock_base.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "server/printer.h"

namespace {

TEST(PrinterDevice, APipeThatTakesNothingNeverHoldsTheProgramUp) {
    const std::string name = "\\\\.\\pipe\\crbase-printer-" + std::to_string(GetCurrentProcessId());
    // The far end: a pipe with a small buffer that nobody reads for now.
    HANDLE reader = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::unique_ptr<Printer> printer = openPrinter(name);
    ASSERT_NE(printer, nullptr);

    // Far more than the pipe holds, well within the printer's queue.
    std::string expected;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        const std::string printout = std::to_string(i) + std::string(64 * 1024, 'a' + i) + "\r\n";
        ASSERT_TRUE(printer->write(printout));
        EXPECT_TRUE(printer->endPrintout()) << i;
        expected += printout;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(printer->failing());

    // Read as it comes, for at most a generous while.
    std::string got;
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        DWORD ready = 0;
        if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &ready, nullptr)) break;
        if (ready == 0) {
            Sleep(5);
            continue;
        }
        DWORD n = 0;
        if (!ReadFile(reader, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
        got.append(buffer, n);
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    printer->finish(5000);
    EXPECT_EQ(printer->notPrinted(), 0);
    printer.reset();
    CloseHandle(reader);
}

}  // namespace

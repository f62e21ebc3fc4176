// The Windows screen in a console as a new one often is (a window of 120x30
// on a buffer of 9001 lines): while the program shows its screen, the buffer
// and its window are 80x25; at the end the console is as it was found.
#include <gtest/gtest.h>
#include <winsock_base.h>

#include <cstdio>

#include "console/renderer.h"

namespace {

struct ConsoleSize {
    COORD buffer;
    SMALL_RECT window;
};

bool sizeOf(HANDLE h, ConsoleSize& size) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    size = {info.dwSize, info.srWindow};
    return true;
}

HANDLE activeBuffer() {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(WindowsScreen, BufferAndWindowAre80x25WhileShownThenGivenBack) {
    AllocConsole();  // fails harmlessly when there is one already
    HANDLE found = activeBuffer();
    if (found == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to try";
    SetConsoleScreenBufferSize(found, COORD{120, 9001});
    SMALL_RECT large{0, 0, 119, 29};
    SetConsoleWindowInfo(found, TRUE, &large);
    ConsoleSize before{};
    ASSERT_TRUE(sizeOf(found, before));
    if (before.window.Right - before.window.Left + 1 <= 80) {
        CloseHandle(found);
        GTEST_SKIP() << "this console keeps its window at 80 columns or less";
    }

    HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, found);
    ASSERT_TRUE(startRenderer(stdout, stdin, nullptr, true));
    HANDLE shown = activeBuffer();
    ConsoleSize during{};
    EXPECT_TRUE(sizeOf(shown, during));
    CloseHandle(shown);
    stopRenderer();
    SetStdHandle(STD_OUTPUT_HANDLE, previous);

    EXPECT_EQ(during.buffer.X, 80);
    EXPECT_EQ(during.buffer.Y, 25);
    EXPECT_EQ(during.window.Left, 0);
    EXPECT_EQ(during.window.Top, 0);
    EXPECT_EQ(during.window.Right, 79);
    EXPECT_EQ(during.window.Bottom, 24);

    ConsoleSize after{};
    HANDLE active = activeBuffer();
    ASSERT_TRUE(sizeOf(active, after));
    CloseHandle(active);
    CloseHandle(found);
    EXPECT_EQ(after.buffer.X, before.buffer.X);
    EXPECT_EQ(after.buffer.Y, before.buffer.Y);
    EXPECT_EQ(after.window.Right - after.window.Left, before.window.Right - before.window.Left);
    EXPECT_EQ(after.window.Bottom - after.window.Top, before.window.Bottom - before.window.Top);
}

}  // namespace

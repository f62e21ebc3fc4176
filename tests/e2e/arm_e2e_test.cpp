// The programs of an ARM build (make deb ARCH=arm64 or armhf, or make check
// with the cross toolchains installed) under Debian's user-mode emulation,
// against this machine's crnode: a finish sheet from the ARM crpost to the
// ARM crbase and its acknowledgement back must leave LOG and the printout
// byte for byte as this build's programs leave them, and the journal the ARM
// crbase wrote must read in this build's crboard as this build's own.
// Skipped, with the reason, where the emulator or that build is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/crnode_process.h"
#include "tests/support/file_text.h"
#include "tests/support/rally_sheet.h"

namespace {

struct ArmBuild {
    const char* arch;
    const char* emulator;
};

class ArmPrograms : public ::testing::TestWithParam<ArmBuild> {
  protected:
    std::string folder;
    std::string bin;
    std::string emulator;

    void SetUp() override {
        emulator = findProgram(GetParam().emulator);
        if (emulator.empty())
            GTEST_SKIP() << GetParam().emulator << " (qemu-user) is not installed";
        bin = std::string(CR_SOURCE_DIR "/build-") + GetParam().arch + "/bin";
        for (const char* program : {"crbase", "crpost"}) {
            if (!std::filesystem::exists(bin + "/" + program)) {
                GTEST_SKIP() << "no " << GetParam().arch << " build in " << bin
                             << " (make check builds it where its cross toolchain is installed)";
            }
        }
        char pattern[] = "/tmp/arm-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    std::string emulated(const std::string& program) const {
        return emulator + " " + bin + "/" + program;
    }
};

// What this build's crboard lists for stage 3 of the journal in `dir`,
// without the times of day the sheet arrived at.
std::string stageList(const std::string& dir) {
    ChildProcess board;
    EXPECT_TRUE(board.start(CR_BIN_DIR "/crboard", {"--csv", "3", "--db", dir + "/results.db"}));
    std::string csv = board.readAll(20000);
    board.stop();
    csv = std::regex_replace(csv, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"), "DATE");
    return std::regex_replace(csv, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "TIME");
}

TEST_P(ArmPrograms, RallyOnArmLogsPrintsAndJournalsAsHere) {
    const std::string here = makeRallyFolders(folder + "/here");
    const std::string arm = makeRallyFolders(folder + "/arm");
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(here, CR_BIN_DIR "/crbase", CR_BIN_DIR "/crpost", node, "", "");
    }
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(arm, emulated("crbase"), emulated("crpost"), node, "", "");
    }
    const std::string log = fileText(here + "/direzione/LOG");
    ASSERT_NE(log.find("ARR1> @A[ 3[ 1[17[11.02.7[4[11.03.0[251[11.05.9[[[[\r"), std::string::npos)
        << log;
    EXPECT_EQ(withoutTimes(fileText(arm + "/direzione/LOG")), withoutTimes(log));
    const std::string paper = fileText(here + "/direzione/prn");
    ASSERT_NE(paper.find("1) 17   TEMPO  11.02.7\r\n"), std::string::npos) << paper;
    EXPECT_EQ(withoutTimes(fileText(arm + "/direzione/prn")), withoutTimes(paper));

    const std::string list = stageList(here + "/direzione");
    ASSERT_NE(list.find("\"17\",\"11.02.7\",662.70"), std::string::npos) << list;
    EXPECT_EQ(stageList(arm + "/direzione"), list);
}

INSTANTIATE_TEST_SUITE_P(Emulated, ArmPrograms,
                         ::testing::Values(ArmBuild{"arm64", "qemu-aarch64"},
                                           ArmBuild{"armhf", "qemu-arm"}),
                         [](const ::testing::TestParamInfo<ArmBuild>& p) {
                             return std::string(p.param.arch);
                         });

}  // namespace

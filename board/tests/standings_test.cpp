// Results: the forms a stage time is read in, each stage's classification and
// the overall standings from a prepared journal, and the gaps in a control's
// sheet numbers.
#include "board/standings.h"

#include <gtest/gtest.h>

#include "board/stage_time.h"
#include "board/tests/board_fixture.h"

namespace {

TEST(StageTime, FormsOperatorsWrite) {
    struct Case {
        Text text;
        int64_t hundredths;  // -1: unreadable
    } cases[] = {
        {"10.25.3", 62530},
        {"10:25.3", 62530},
        {"10'25\"3", 62530},
        {"10,25,3", 62530},
        {"9.05.0", 54500},
        {"100.00.1", 600010},
        {"10.25.31", 62531},
        {"10:25.07", 62507},
        {"1.02.25.3", 374530},
        {"01:02:25.3", 374530},
        {"1.02.25.31", 374531},
        {"10.25", 62500},
        {"9'59", 59900},
        {" 10.25.3 ", 62530},
        {"75.00.0", 450000},
        {"10.60.0", -1},
        {"1.60.00.0", -1},
        {"10.5.3", -1},
        {"10.25.", -1},
        {"10.25.3.", -1},
        {"10-25-3", -1},
        {"10 25 3", -1},
        {"1025", -1},
        {"", -1},
        {"   ", -1},
        {"abc", -1},
        {"10.25.3x", -1},
        {"1000.25.3", -1},
        {"1.2.3.4.5", -1},
        {".25.3", -1},
    };
    for (const Case& c : cases) {
        // No case expects a negative time, so -1 can stand for an empty optional and one
        // comparison covers both outcomes.
        std::optional<int64_t> t = readStageTime(c.text);
        EXPECT_EQ(t.value_or(-1), c.hundredths) << "\"" << c.text << "\"";
    }
    // Ties the table of forms to the reader: a form whose own example cannot be read fails here.
    for (const StageTimeForm& form : kStageTimeForms) {
        EXPECT_TRUE(readStageTime(form.example).has_value()) << form.example;
    }
}

// Hours appear only from 360000 hundredths on, and just the leading group goes unpadded. The sign
// goes in front of the whole text: -6001 is 60.01 s, written "-1:00.01". secondsText never splits
// into minutes, so 62530 stays "625.30".
TEST(StageTime, Written) {
    EXPECT_EQ(durationText(62530), "10:25.30");
    EXPECT_EQ(durationText(374531), "1:02:25.31");
    EXPECT_EQ(durationText(5), "0:00.05");
    EXPECT_EQ(durationText(359999), "59:59.99");
    EXPECT_EQ(durationText(360000), "1:00:00.00");
    EXPECT_EQ(durationText(36000000), "100:00:00.00");
    EXPECT_EQ(durationText(-6001), "-1:00.01");
    EXPECT_EQ(secondsText(62530), "625.30");
    EXPECT_EQ(secondsText(7), "0.07");
}

struct Results {
    std::vector<StageClassification> stages;
    Standings standings;
};

// Runs the chain from journal to standings: sheets read, one board per stage, each board
// classified, standings built from the classifications. The check is an EXPECT because gtest's
// ASSERT macros need a function returning void; after a failure the rest still runs on whatever
// the view holds.
Results resultsOf(const std::string& path, int64_t now) {
    JournalView view = readJournal(path, nullptr);
    EXPECT_TRUE(view.readable) << view.problem;
    Results r;
    for (const Text& s : view.stages) {
        r.stages.push_back(classifyStage(buildStageBoard(s, view.sheets, now, 30)));
    }
    r.standings = buildStandings(r.stages);
    return r;
}

// Keeps the order of the list, so the comparisons below check sorting as well as membership. The
// overload for BoardLine does the same for lists that carry no position.
std::vector<Text> carsOf(const std::vector<ClassifiedCar>& list) {
    std::vector<Text> cars;
    for (const ClassifiedCar& c : list) cars.push_back(c.line.car);
    return cars;
}

std::vector<Text> carsOf(const std::vector<BoardLine>& list) {
    std::vector<Text> cars;
    for (const BoardLine& l : list) cars.push_back(l.car);
    return cars;
}

TEST(Results, ClassificationAndStandingsFromAJournal) {
    JournalFixture j;
    j.start(" 1", " 1", {"1", "2", "3", "4", "5"}, 1000);
    j.start(" 1", " 2", {"6", "7"}, 1010);
    // In hundredths, cars 2 and 3 both have 62000 and car 1 has 62530; "dieci" is no readable time
    // but still counts as a finish.
    j.finish(" 1", " 1", {{"2", "10.20.0"}, {"1", "10.25.3"}, {"3", "10:20.0"}, {"4", "dieci"}},
             1100);
    // Car 9 finished without a start sheet; car 7 came twice with two times,
    // car 1 twice with the same one.
    j.finish(" 1", " 2", {{"9", "11.00.0"}, {"7", "10.00.0"}, {"1", "10'25\"3"}}, 1200);
    j.finish(" 1", " 3", {{"7", "10.01.0"}}, 1300);
    // Stage 2: cars 1, 2, 3; car 9 missing.
    j.start(" 2", " 1", {"1", "2", "3", "9"}, 2000);
    j.finish(" 2", " 1", {{"1", "5.00.0"}, {"2", "5.10.0"}, {"3", "5.10.0"}}, 2100);
    // Stage 3: started, nobody finished yet.
    j.start(" 3", " 1", {"1"}, 3000);

    Results r = resultsOf(j.path, 3100);
    ASSERT_EQ(r.stages.size(), 3u);
    const StageClassification& one = r.stages[0];
    // Car 7 is left out although either of its times, 60000 or 60100, would have led. Car 1 stays
    // in once, because its two sheets agree on 62530 in different spellings.
    EXPECT_EQ(carsOf(one.classified), (std::vector<Text>{"2", "3", "1", "9"}));
    std::vector<int32_t> positions;
    for (const ClassifiedCar& c : one.classified) positions.push_back(c.position);
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 1, 3, 4})) << "equal times share a place";
    // 62530 - 62000 = 530 to the leader, and the same to the car ahead, since car 3 ties with the
    // leader. Car 9 follows with 66000, 3470 behind car 1.
    EXPECT_EQ(one.classified[2].gapLeader, 530);
    EXPECT_EQ(one.classified[2].gapAhead, 530);
    EXPECT_EQ(one.classified[3].gapAhead, 3470);
    EXPECT_TRUE(one.classified[3].line.noStart);
    EXPECT_EQ(carsOf(one.unreadable), (std::vector<Text>{"4"}));
    EXPECT_EQ(one.unreadable[0].time, "dieci");
    EXPECT_EQ(one.unreadable[0].sheetNumber, " 1");
    // Both lines of a conflicting car are kept, so the two times can be compared.
    EXPECT_EQ(carsOf(one.conflicting), (std::vector<Text>{"7", "7"}));
    std::vector<Text> onStage;
    for (const OnStageCar& c : one.onStage) onStage.push_back(c.start.car);
    EXPECT_EQ(onStage, (std::vector<Text>{"5", "6"})) << "4 finished, its time unreadable";

    const Standings& s = r.standings;
    EXPECT_EQ(s.stages, (std::vector<Text>{" 1", " 2"})) << "stage 3 has no finish yet";
    std::vector<Text> cars;
    std::vector<int32_t> places;
    for (const StandingCar& c : s.classified) {
        cars.push_back(c.car);
        places.push_back(c.position);
    }
    // Totals over both stages: car 1 has 62530 + 30000 = 92530, cars 2 and 3 have 62000 + 31000 =
    // 93000. The tie shares place 2, with 470 to the leader and 0 to the car ahead.
    EXPECT_EQ(cars, (std::vector<Text>{"1", "2", "3"}));
    EXPECT_EQ(places, (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(s.classified[0].total, 62530 + 30000);
    EXPECT_EQ(s.classified[2].gapLeader, 62000 + 31000 - 92530);
    EXPECT_EQ(s.classified[2].gapAhead, 0);
    // Cars 5 and 6 are absent here: they started but have no finish line on any stage. The ASSERT
    // stops the test before the indexing below could run past the end.
    ASSERT_EQ(s.incomplete.size(), 3u);
    EXPECT_EQ(s.incomplete[0].car, "9");
    EXPECT_EQ(s.incomplete[0].lacking, (std::vector<Text>{" 2"}));
    EXPECT_EQ(s.incomplete[1].car, "7") << "its times differ on stage 1";
    EXPECT_EQ(s.incomplete[1].lacking, (std::vector<Text>{" 1", " 2"}));
    EXPECT_EQ(s.incomplete[2].car, "4") << "its time on stage 1 is unreadable";
    EXPECT_EQ(s.incomplete[2].lacking, (std::vector<Text>{" 1", " 2"}));
}

// Gaps are counted separately for each sender and from number 1 up to its highest sheet. ARR1 with
// 1, 2, 5 lacks 3-4; PAR1 with 2, 3, 4, 9 lacks 1 and 5-8, the "x" adding nothing. PAR2 has only
// sheet 1, so it gets no entry and the list has two.
TEST(Results, MissingSheetNumbersPerControl) {
    JournalFixture j;
    for (const char* n : {" 1", " 2", " 5"}) j.finish(" 3", n, {{"1", "1.00"}}, 1000, "ARR1");
    for (const char* n : {" 2", " 3", " 4", " 9", "x"}) j.start(" 3", n, {{"1"}}, 1000, "PAR1");
    j.start(" 3", " 1", {{"1"}}, 1000, "PAR2");
    JournalView view = readJournal(j.path, nullptr);
    StageBoard b = buildStageBoard(" 3", view.sheets, 1000, 30);
    ASSERT_EQ(b.missing.size(), 2u);
    EXPECT_EQ(b.missing[0].sender, "ARR1");
    EXPECT_EQ(missingText(b.missing[0]), "3-4");
    EXPECT_EQ(b.missing[1].sender, "PAR1");
    EXPECT_EQ(b.missing[1].kind, SheetKind::start);
    EXPECT_EQ(missingText(b.missing[1]), "1, 5-8");
}

}  // namespace

namespace {

TEST(JournalTexts, EveryByteComesBackAsReceived) {
    // Every code but the field separator, in a car text and a time.
    Text all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        if (c != '[') all.push_back(static_cast<char>(c));
    }
    JournalFixture j;
    // The explicit length keeps the two NULs; built from the bare literal, the text would stop
    // after its first byte.
    j.finish(" 1", " 1", {{all, all}, {Text("\xff\0\0", 3), "x"}}, 1000, "I1\x82");
    JournalView view = readJournal(j.path, nullptr);
    ASSERT_EQ(view.sheets.size(), 1u);
    EXPECT_EQ(view.sheets[0].sender, "I1\x82");
    ASSERT_EQ(view.sheets[0].lines.size(), 2u);
    EXPECT_EQ(view.sheets[0].lines[0].car, all);
    EXPECT_EQ(view.sheets[0].lines[0].time, all);
    EXPECT_EQ(view.sheets[0].lines[1].car, Text("\xff\0\0", 3));
}

}  // namespace

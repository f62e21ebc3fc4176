// Results: the forms a stage time is read in, each stage's classification and
// the overall standings from a prepared journal, the office's rules and
// decisions, and the gaps in a control's sheet numbers.
#include "board/results.h"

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
        std::optional<int64_t> t = readStageTime(c.text);
        // An unreadable time comes back as an empty optional, turned here into -1, a value none of
        // the readable cases expects.
        EXPECT_EQ(t.value_or(-1), c.hundredths) << "\"" << c.text << "\"";
    }
    // Ties the table of forms to the reader: the example of entry i must be read as form i. An
    // example that an earlier entry also matched, or an entry moved without the reader following,
    // would fail here.
    for (size_t i = 0; i < std::size(kStageTimeForms); ++i) {
        std::optional<TypedTime> t = readTypedTime(kStageTimeForms[i].example);
        ASSERT_TRUE(t) << kStageTimeForms[i].example;
        EXPECT_EQ(t->form, i) << kStageTimeForms[i].example << " is not of "
                              << kStageTimeForms[i].pattern;
    }
}

// Hours appear only from 360000 hundredths on, and the leading field is not padded: 359999 is
// 59:59.99, the next value 1:00:00.00. A negative duration is its magnitude with a sign in front,
// so -6001 is -1:00.01.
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
    EXPECT_EQ(secondsText(-150), "-1.50");
    EXPECT_EQ(durationText(62530, Precision::tenths), "10:25.3");
    EXPECT_EQ(durationText(62539, Precision::tenths), "10:25.3") << "cut, not rounded";
    EXPECT_EQ(durationText(62599, Precision::seconds), "10:25");
    EXPECT_EQ(durationText(374530, Precision::tenths), "1:02:25.3");
    // The result stays in hundredths whatever the precision: tenths cut down to a multiple of 10,
    // seconds to a multiple of 100. 30004 and 30099 both become 30000, which is how two different
    // times can end up level.
    EXPECT_EQ(truncated(30004, Precision::tenths), 30000);
    EXPECT_EQ(truncated(30099, Precision::seconds), 30000);
    EXPECT_EQ(truncated(30099, Precision::hundredths), 30099);
}

// The classification of each stage, in the order the journal view lists the stages, and the
// standings worked out from all of them.
struct Results {
    std::vector<StageClassification> stages;
    Standings standings;
};

// Runs the whole chain on a journal: read it once, then for each stage build its board, classify
// it and add it to the tally, and at last draw the standings from the tally. The standings see
// only what was tallied, so they must come after the loop. The 30 is the limit used for stages to
// which the office gives no longest time of its own.
Results resultsOf(const std::string& path, int64_t now, const Office& office = Office{},
                  const std::string& carClass = std::string()) {
    JournalView view = readJournal(path, nullptr);
    EXPECT_TRUE(view.readable) << view.problem;
    Results r;
    StandingsTally tally;
    for (const Text& s : view.stages) {
        StageBoard b = buildStageBoard(s, view.sheets, now, 30, office);
        r.stages.push_back(classifyStage(b, office));
        // The classification is stored first because the tally takes it together with the board it
        // was made from.
        tallyStage(tally, b, r.stages.back(), office);
    }
    r.standings = standings(tally, office, carClass);
    return r;
}

// Keeps the order of the list and any repeats, so a test can check both at once.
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

// One journal with the ordinary troubles of a control: ties, an unreadable time, a car without a
// start sheet, a car with two times, a sheet naming a car again with the same time. Times that
// agree count once; times that differ take the car out of the classification.
TEST(Results, ClassificationAndStandingsFromAJournal) {
    JournalFixture j;
    j.start(" 1", " 1", {"1", "2", "3", "4", "5"}, 1000);
    j.start(" 1", " 2", {"6", "7"}, 1010);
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
    // In hundredths, 2 and 3 have 62000, 1 has 62530 and 9 has 66000. Car 7 would have been
    // fastest with 60000, but its second time is 60100, so neither is used.
    EXPECT_EQ(carsOf(one.classified), (std::vector<Text>{"2", "3", "1", "9"}));
    std::vector<int32_t> positions;
    for (const ClassifiedCar& c : one.classified) positions.push_back(c.position);
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 1, 3, 4})) << "equal times share a place";
    EXPECT_EQ(one.classified[2].gapLeader, 530);
    EXPECT_EQ(one.classified[2].gapAhead, 530);
    // Measured from car 1, just ahead: 66000 - 62530.
    EXPECT_EQ(one.classified[3].gapAhead, 3470);
    EXPECT_TRUE(one.classified[3].line.noStart);
    EXPECT_EQ(carsOf(one.unreadable), (std::vector<Text>{"4"}));
    EXPECT_EQ(one.unreadable[0].time, "dieci");
    EXPECT_EQ(one.unreadable[0].sheetNumber, " 1");
    // Both lines of the car are listed, so that whoever decides sees the two times.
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
    // Only cars with a time on both stages are classified. Car 1 has 62530 + 30000 = 92530; cars 2
    // and 3 have 62000 + 31000 = 93000 each and are level on every stage too, so they share second
    // place, 470 behind.
    EXPECT_EQ(cars, (std::vector<Text>{"1", "2", "3"}));
    EXPECT_EQ(places, (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(s.classified[0].total, 62530 + 30000);
    EXPECT_EQ(s.classified[2].gapLeader, 62000 + 31000 - 92530);
    EXPECT_EQ(s.classified[2].gapAhead, 0);
    ASSERT_EQ(s.incomplete.size(), 5u);
    EXPECT_EQ(s.incomplete[0].car, "9");
    // Only stage 2 is lacking: the time on stage 1 counts although no start sheet names the car
    // there.
    EXPECT_EQ(s.incomplete[0].lacking, (std::vector<Text>{" 2"})) << "started, not finished";
    EXPECT_EQ(s.incomplete[1].car, "7") << "its times differ on stage 1";
    // Differing times leave the car without a time on stage 1, as an unreadable one does for car 4
    // below.
    EXPECT_EQ(s.incomplete[1].lacking, (std::vector<Text>{" 1", " 2"}));
    EXPECT_EQ(s.incomplete[2].car, "4") << "its time on stage 1 is unreadable";
    EXPECT_EQ(s.incomplete[2].lacking, (std::vector<Text>{" 1", " 2"}));
    EXPECT_EQ(s.incomplete[3].car, "5") << "started stage 1, never finished";
    EXPECT_EQ(s.incomplete[4].car, "6");
}

// A journal of two stages for the office's rules: cars 101-104, every one
// started and finished on both.
class OfficeRules : public ::testing::Test {
  protected:
    JournalFixture j;
    // Starts with the default rules and no decisions. Each test changes it in place, and the next
    // call that works out results takes it as it then stands.
    Office office;

    // Totals in hundredths: 101 has 30000 + 37000 = 67000, 102 has 31000 + 36000 = 67000, 103 has
    // 30004 + 37000 = 67004 and 104 has 32000 + 36000 = 68000. The 4 hundredths of 103 decide
    // whether it is level with the first two, and 101 and 102 reach the same total by opposite
    // stages.
    void SetUp() override {
        j.start(" 1", " 1", {"101", "102", "103", "104"}, 1000);
        j.finish(" 1", " 1",
                 {{"101", "5.00.0"}, {"102", "5.10.0"}, {"103", "5.00.04"}, {"104", "5.20.0"}},
                 1400);
        j.start(" 2", " 1", {"101", "102", "103", "104"}, 2000);
        j.finish(" 2", " 1",
                 {{"101", "6.10.0"}, {"102", "6.00.0"}, {"103", "6.10.0"}, {"104", "6.00.0"}},
                 2400);
    }

    // The cars of the standings and their positions: "101:1".
    std::vector<std::string> order(const std::string& carClass = std::string()) {
        // Reads the journal again on every call, so sheets and decisions added since the last call
        // are counted.
        std::vector<std::string> out;
        for (const StandingCar& c :
             resultsOf(j.path, 3000, office, carClass).standings.classified) {
            out.push_back(c.car + ":" + std::to_string(c.position));
        }
        return out;
    }
};

TEST_F(OfficeRules, TruncationAndCountback) {
    using V = std::vector<std::string>;
    // 101, 102 and 103 level at 11:10.0 (103's 5:00.04 cut to 5:00.0); 101
    // and 103 equal on every stage, 102 better on stage 2, worse on stage 1.
    EXPECT_EQ(order(), (V{"101:1", "103:1", "102:3", "104:4"}));
    // The comparison now begins at stage 2, where the 36000 of 102 beats the 37000 of the other
    // two. From the first stage it was the other way round, 30000 against 31000.
    office.rules.tiebreak = Tiebreak::last;
    EXPECT_EQ(order(), (V{"102:1", "101:2", "103:2", "104:4"})) << "countback from the last";
    office.rules.precision = Precision::hundredths;
    // Uncut, 103 has 67004 and is behind on the total itself; countback is left to part only 101
    // and 102.
    EXPECT_EQ(order(), (V{"102:1", "101:2", "103:3", "104:4"}));
    Results r = resultsOf(j.path, 3000, office);
    EXPECT_EQ(r.stages[0].precision, Precision::hundredths) << "103's time has hundredths";
    office.rules.precision = Precision::tenths;
    r = resultsOf(j.path, 3000, office);
    EXPECT_EQ(r.stages[0].precision, Precision::tenths);
    // The second car in the list is 103, whose 30004 is cut to 30000 and so equals the time of
    // 101.
    EXPECT_EQ(r.stages[0].classified[1].position, 1) << "equal stage times share a position";
}

TEST_F(OfficeRules, PenaltiesCorrectionsCancellingAndStatuses) {
    using V = std::vector<std::string>;
    // A penalty naming a stage goes into that stage's time, so 101 has 31000 on stage 1 and 68000
    // in all. The one below names no stage and is added to the total alone: 103 goes to 67500 and
    // its stage times stay as they were.
    office.penalties.push_back({1, "101", "1", 1000, "partenza anticipata"});
    office.penalties.push_back({2, "103", "", 500, "ritardo al controllo orario"});
    // 101 and 104 are level at 68000; on stage 1 the 31000 of 101, penalty included, beats 32000
    // and puts it ahead.
    EXPECT_EQ(order(), (V{"102:1", "103:2", "101:3", "104:4"}));
    Results r = resultsOf(j.path, 3000, office);
    EXPECT_EQ(r.stages[0].classified.back().car, "104");
    EXPECT_EQ(r.stages[0].classified[1].car, "101") << "5:10.0 with the penalty";
    EXPECT_EQ(r.stages[0].classified[1].penalty, 1000);
    EXPECT_EQ(r.stages[0].classified[1].position, 2) << "level with 102";
    EXPECT_EQ(r.standings.classified[1].penalty, 500);

    // Cleared before each new case, as the decisions would otherwise add up.
    office = Office{};
    office.times.push_back({1, "104", "1", 29000, "4.50.0", "tempo errato"});
    // The corrected 29000 replaces 32000 on stage 1, so 104 has 29000 + 36000 = 65000 and leads.
    EXPECT_EQ(order(), (V{"104:1", "101:2", "103:2", "102:4"}));
    EXPECT_TRUE(resultsOf(j.path, 3000, office).stages[0].classified[0].corrected);

    office = Office{};
    office.stages.push_back({"2", "", 0, true});
    r = resultsOf(j.path, 3000, office);
    EXPECT_EQ(r.standings.stages, (std::vector<Text>{" 1"})) << "stage 2 cancelled";
    // A cancelled stage is still classified and keeps its place among the stages, marked as
    // cancelled; only the standings leave it out.
    EXPECT_TRUE(r.stages[1].cancelled);

    office = Office{};
    office.statuses.push_back({1, "102", CarStatus::retired, "2", "motore"});
    office.statuses.push_back({2, "104", CarStatus::disqualified, "", "verifiche"});
    r = resultsOf(j.path, 3000, office);
    EXPECT_EQ(order(), (V{"101:1", "103:1"}));
    // Retired and disqualified cars are listed apart. They must not turn up among the incomplete
    // cars as well, which the last check of this test makes sure of.
    ASSERT_EQ(r.standings.apart.size(), 2u);
    EXPECT_EQ(r.standings.apart[0].car, "102");
    EXPECT_STREQ(statusText(r.standings.apart[0].status), "RITIRATA");
    EXPECT_STREQ(statusText(r.standings.apart[1].status), "SQUALIFICATA");
    EXPECT_TRUE(r.standings.incomplete.empty());
}

// The last field of 1.02.25 has two digits, so it reads as 62.25 s, 6225, while the other three
// times lie between 59800 and 60500. The mark only draws attention to the time: the car keeps its
// first place until someone decides otherwise.
TEST_F(OfficeRules, ATimeFarFromTheMedianIsDoubtfulStillClassified) {
    j.start(" 3", " 1", {"101", "102", "103", "110"}, 3000);
    j.finish(" 3", " 1",
             {{"101", "10.00.0"}, {"102", "10.05.0"}, {"103", "9.58.0"}, {"110", "1.02.25"}}, 3700);
    Results r = resultsOf(j.path, 4000, office);
    const std::vector<ClassifiedCar>& three = r.stages[2].classified;
    ASSERT_EQ(three.size(), 4u);
    EXPECT_EQ(three[0].car, "110") << "1.02.25 is 1:02.25, fastest by far";
    EXPECT_TRUE(three[0].doubtful);
    EXPECT_FALSE(three[1].doubtful);
}

TEST_F(OfficeRules, EntryListAndClasses) {
    // 101 typed " 101" and "0101" at the controls is one car with the list.
    j.start(" 3", " 1", {" 101", "102", "103", "104", "999"}, 3000);
    j.finish(" 3", " 1",
             {{"0101", "1.00.0"},
              {"102", "1.00.0"},
              {"103", "1.00.0"},
              {"104", "1.30.0"},
              {"999", "1.00.0"}},
             3400);
    // The last field of an entry is the class. Cut to tenths, the totals over three stages are
    // 73000 for 101, 102 and 103 and 77000 for 104.
    office.entries = {{"101", "", "", "", "A"},
                      {"102", "", "", "", "B"},
                      {"103", "", "", "", "A"},
                      {"104", "", "", "", "B"}};
    Results r = resultsOf(j.path, 4000, office);
    // The two spellings meet in one car. Taken as text they would be a start without a finish and
    // a finish without a start.
    EXPECT_TRUE(r.stages[2].conflicting.empty());
    EXPECT_EQ(r.standings.notEntered, (std::vector<Text>{"999"}));
    std::vector<std::string> classes;
    for (const StandingCar& c : r.standings.classified) {
        classes.push_back(c.car + ":" + c.carClass + std::to_string(c.classPosition));
    }
    // Places in a class count only the cars of that class: 102 comes after 101 and 103 overall but
    // leads B.
    EXPECT_EQ(classes, (std::vector<std::string>{"101:A1", "103:A1", "102:B1", "104:B2"}));
    // Measured from the leader of the class, not from the car ahead overall: 77000 - 73000.
    EXPECT_EQ(r.standings.classified[3].classGap, 4000);
    // Asked for one class, the standings number their positions within it, so 104 is second and
    // not fourth.
    EXPECT_EQ(order("B"), (std::vector<std::string>{"102:1", "104:2"}));
}

TEST_F(OfficeRules, AStagesPlacesInEachClass) {
    j.start(" 3", " 1", {"101", "102", "103", "104", "105"}, 3000);
    j.start(" 3", " 2", {"106", "107", "999"}, 3010);
    j.finish(" 3", " 1",
             {{"101", "1.00.0"},
              {"102", "1.00.0"},
              {"103", "1.05.0"},
              {"104", "1.10.0"},
              {"105", "1.02.0"}},
             3400);
    j.finish(" 3", " 2", {{"106", "1.05.0"}, {"107", "1.06.0"}, {"999", "0.59.0"}}, 3410);
    // "car:class:place:gap" of each classified car, fastest first.
    auto places = [&] {
        // Works the results out afresh with the office as it stands, so the same call gives blank
        // classes before the entry list is filled in and places after it.
        std::vector<std::string> out;
        Results r = resultsOf(j.path, 4000, office);
        for (const ClassifiedCar& c : r.stages[2].classified) {
            out.push_back(c.car + ":" + c.carClass + ":" + std::to_string(c.classPosition) + ":" +
                          std::to_string(c.classGap));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(places(), (V{"999::0:0", "101::0:0", "102::0:0", "105::0:0", "103::0:0", "106::0:0",
                           "107::0:0", "104::0:0"}))
        << "no entry list: no classes";
    // In class A the leader 101 has 6000, 103 and 106 have 6500 and 107 has 6600, hence gaps of
    // 500 and 600. In B, 104 has 7000 against the 6000 of 102. The fastest car, 999, takes no
    // place from anyone in a class.
    office.entries = {{"101", "", "", "", "A"}, {"102", "", "", "", "B"}, {"103", "", "", "", "A"},
                      {"104", "", "", "", "B"}, {"105", "", "", "", ""},  {"106", "", "", "", "A"},
                      {"107", "", "", "", "A"}};
    // 103 and 106 level share second in A; 107 counts the three ahead of it.
    // 105 has no class, 999 no entry.
    EXPECT_EQ(places(), (V{"999::0:0", "101:A:1:0", "102:B:1:0", "105::0:0", "103:A:2:500",
                           "106:A:2:500", "107:A:4:600", "104:B:2:1000"}));
}

TEST_F(OfficeRules, LateRetiredAndClearStages) {
    j.start(" 3", " 1", {"101", "102"}, 3000);
    // Gives stage 3 a longest time of 10 minutes. The board is then asked for 11 minutes after the
    // start sheet came in: late by the stage's own time, well within the limit of 30.
    office.stages.push_back({"3", "", 10, false});
    StageBoard b =
        buildStageBoard(" 3", readJournal(j.path, nullptr).sheets, 3000 + 11 * 60, 30, office);
    ASSERT_EQ(b.onStage.size(), 2u);
    EXPECT_TRUE(b.onStage[0].late) << "past the stage's own longest time, not the limit";
    EXPECT_EQ(b.lateCars, 2u);
    EXPECT_FALSE(b.clear());
    office.statuses.push_back({1, "101", CarStatus::retired, "3", "uscita di strada"});
    office.statuses.push_back({2, "102", CarStatus::retired, "3", "motore"});
    b = buildStageBoard(" 3", readJournal(j.path, nullptr).sheets, 3000 + 11 * 60, 30, office);
    // A retired car stays in the on-stage list, marked, instead of vanishing from it. That is why
    // a clear board cannot be told from an empty list.
    EXPECT_TRUE(b.onStage[0].retired);
    EXPECT_FALSE(b.onStage[0].late) << "a retired car is never late";
    EXPECT_TRUE(b.clear()) << "every car started finished or retired";
    StageBoard one = buildStageBoard(" 1", readJournal(j.path, nullptr).sheets, 5000, 30, office);
    EXPECT_TRUE(one.clear());
    EXPECT_EQ(one.startedCars, 4u);
}

// Numbers are followed separately for each sender and kind of sheet, and are expected to begin at
// 1. ARR1 sent 1, 2 and 5, so 3-4 is missing; PAR1 sent 2, 3, 4 and 9, so 1 and 5-8 are. The sheet
// numbered x is no number and opens no gap.
TEST(Results, MissingSheetNumbersPerControl) {
    JournalFixture j;
    for (const char* n : {" 1", " 2", " 5"}) j.finish(" 3", n, {{"1", "1.00"}}, 1000, "ARR1");
    for (const char* n : {" 2", " 3", " 4", " 9", "x"}) j.start(" 3", n, {{"1"}}, 1000, "PAR1");
    // Sheet 1 of PAR2 does not fill the gap left by PAR1. PAR2 itself lacks nothing and so is not
    // in the list.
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
    for (int c = 0; c < 256; ++c) {
        if (c != '[') all.push_back(static_cast<char>(c));
    }
    JournalFixture j;
    // The length is given because a text built from a plain C string would end at the first zero
    // byte. The two zeros at the end show whether trailing ones survive the journal.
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

namespace {

// Decisions reach the faces in two places: a stage lists those that name it, the standings those
// given on no stage. The cars are typed here as 07, 007 and with a blank in front, and must all be
// brought back to the entries 7 and 8.
TEST(Results, TheDecisionsTheFacesListBesideAStageAndTheStandings) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8"}, 1000);
    j.finish(" 1", " 1", {{"07", "5.00.0"}, {"8", "5.10.0"}}, 1400);
    Office office;
    office.entries = {{"7"}, {"8"}};
    office.statuses = {{4, "8", CarStatus::retired, "1", "motore"},
                       {6, "7", CarStatus::disqualified, "", "verifiche"}};
    office.times = {{3, " 7", "1", 29900, "4.59.0", "cronometro fermo"}};
    office.penalties = {{1, "007", "1", 1000, "partenza anticipata"},
                        {2, "8", "2", 500, "altra prova"},
                        {5, "8", "", 6000, "ritardo al CO"}};
    StageBoard board;
    // The stage is asked for as 1 while the journal holds it with a blank in front; both mean the
    // same stage.
    ASSERT_TRUE(readStageBoard(j.path, "1", 2000, 30, office, board).readable);
    StageClassification c = classifyStage(board, office);
    std::vector<std::string> stage;
    for (const Decided& d : c.decided) {
        stage.push_back(std::to_string(d.id) + " " + d.car + " " + decidedText(d, c.precision) +
                        " " + d.reason);
    }
    // Of the six decisions, 1, 3 and 4 name stage 1. Number 2 belongs to stage 2, while 5 and 6
    // name no stage. They come out by their numbers, although they were entered grouped by kind.
    EXPECT_EQ(stage, (std::vector<std::string>{"1 7 PENALITA' 0:10.0 partenza anticipata",
                                               "3 7 TEMPO 4:59.0 cronometro fermo",
                                               "4 8 RITIRATA motore"}))
        << "this stage's, in the office's order, each car by its entry";
    JournalResults r;
    ASSERT_TRUE(readResults(j.path, 2000, 30, office, r).readable);
    // Only number 5 is left: the penalties tied to a stage are not repeated here, nor is the
    // disqualification, although it names no stage.
    ASSERT_EQ(r.standings.decided.size(), 1u) << "the penalty on no stage";
    EXPECT_EQ(r.standings.decided[0].car, "8");
    EXPECT_EQ(r.standings.decided[0].reason, "ritardo al CO");
    // The tally kept from the reading is enough to work the standings out again for another class
    // without going back to the journal. Neither entry has class X, so no decision remains.
    EXPECT_TRUE(standings(r.tally, office, "X").decided.empty()) << "of another class";
}

}  // namespace

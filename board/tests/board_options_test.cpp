// crboard's command line.
#include "board/board_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Outcome of one parse kept together, so a test can check the verdict, the filled options and the
// message after the argument list is gone.
struct Parsed {
    bool ok;
    BoardOptions options;
    std::string problem;
};

Parsed parse(std::vector<const char*> args) {
    // The parser is given the list as main would get it, with the program name in front, so the
    // tests write just the arguments that follow it.
    args.insert(args.begin(), "crboard");
    Parsed p{false, {}, {}};
    p.ok = parseBoardOptions(static_cast<int>(args.size()), args.data(), p.options, p.problem);
    return p;
}

TEST(BoardOptions, FacesAndValues) {
    Parsed none = parse({});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.options.face, BoardFace::screen);
    EXPECT_EQ(none.options.path, "results.db");
    EXPECT_EQ(none.options.limitMinutes, kDefaultLimitMinutes);

    Parsed web = parse({"--web", "8080", "--db", "/x/r.db", "--limit", "0"});
    ASSERT_TRUE(web.ok);
    EXPECT_EQ(web.options.face, BoardFace::web);
    EXPECT_EQ(web.options.port, 8080);
    EXPECT_EQ(web.options.path, "/x/r.db");
    // Zero is a value of its own here: it is accepted and kept, not replaced by the default limit.
    EXPECT_EQ(web.options.limitMinutes, 0);

    Parsed csv = parse({"--csv", " 3"});
    ASSERT_TRUE(csv.ok);
    EXPECT_EQ(csv.options.face, BoardFace::csv);
    EXPECT_EQ(csv.options.stage, " 3");

    // The class comes before the face it belongs to, so the order of the two options must not
    // matter.
    Parsed one = parse({"--class", "RC4", "--csv", "TOTALE"});
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.options.carClass, "RC4");

    Parsed exported = parse({"--export", "/srv/board", "--every", "5"});
    ASSERT_TRUE(exported.ok);
    EXPECT_EQ(exported.options.face, BoardFace::exported);
    EXPECT_EQ(exported.options.exportDir, "/srv/board");
    EXPECT_EQ(exported.options.everySeconds, 5);
    EXPECT_EQ(parse({"--export", "d"}).options.everySeconds, 0) << "once";
}

TEST(BoardOptions, WrongOnesAreRefused) {
    // Number bounds are tried one step outside: 65536 is one above the highest TCP port and 1441
    // one above the minutes in a day. The other rows lack a value, carry trailing letters, name
    // two faces, or give an option without the face it needs.
    std::vector<std::vector<const char*>> wrong = {
        {"--web"},
        {"--web", "65536"},
        {"--web", "-1"},
        {"--web", "80x"},
        {"--limit", ""},
        {"--limit", "1441"},
        {"--limit", "-5"},
        {"--csv"},
        {"--db"},
        {"--porta", "1"},
        {"results.db"},
        {"--web", "1", "--csv", "3"},
        {"--export"},
        {"--every", "5"},
        {"--export", "d", "--every", "0"},
        {"--export", "d", "--every", "x"},
        {"--export", "d", "--csv", "3"},
        {"--class", "RC4"},
        {"--csv", "3", "--class", "RC4"},
        {"--csv", "TOTALE", "--class", ""},
        {"--csv", "TOTALE", "--class"},
    };
    for (const auto& args : wrong) {
        Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << args[0];
        EXPECT_FALSE(p.problem.empty());
    }
}

}  // namespace

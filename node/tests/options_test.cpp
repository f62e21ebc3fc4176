// crnode's command line and the callsigns it takes.
#include "node/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/callsign.h"
#include "node/node.h"

namespace {

// `args` is taken by value, so putting the program name in front, where argv[0] belongs, leaves
// the caller's list without it.
OptionsResult parse(std::vector<const char*> args, NodeOptions& o, Text& message) {
    args.insert(args.begin(), "crnode");
    return parseNodeOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), o,
                            message);
}

TEST(NodeOptions, Defaults) {
    NodeOptions o;
    Text message;
    ASSERT_EQ(parse({}, o, message), OptionsResult::run);
    EXPECT_EQ(o.listenHost, "127.0.0.1");
    EXPECT_EQ(o.listenPort, 8000);
    EXPECT_EQ(o.nodes, std::vector<Text>{"NET"});
    EXPECT_EQ(o.baud, 0u);
}

TEST(NodeOptions, TakesEveryOption) {
    NodeOptions o;
    Text message;
    // Mixes both spellings, `--node net` and `--node=PONTE`. The third node repeats the first once
    // upper-cased, so three options give two nodes, in the order first named.
    ASSERT_EQ(parse({"--listen", "0.0.0.0:0", "--node", "net", "--node=PONTE", "--node", "NET",
                     "--baud=1200"},
                    o, message),
              OptionsResult::run);
    EXPECT_EQ(o.listenHost, "0.0.0.0");
    EXPECT_EQ(o.listenPort, 0);
    EXPECT_EQ(o.nodes, (std::vector<Text>{"NET", "PONTE"}));
    EXPECT_EQ(o.baud, 1200u);
    // The brackets only keep the address's colons apart from the port's; the stored host is
    // without them.
    EXPECT_EQ(parse({"--listen=[::1]:9000"}, o, message), OptionsResult::run);
    EXPECT_EQ(o.listenHost, "::1");
    EXPECT_EQ(parse({"--baud", "1", "--help"}, o, message), OptionsResult::help);
    // An unknown option after --version does not turn the result into bad.
    EXPECT_EQ(parse({"--version", "--bogus"}, o, message), OptionsResult::version);
}

TEST(NodeOptions, BadOptionsGiveOneLineAndStatusTwo) {
    // Near misses matter here: port 65536 is one past the largest, 99999999999 does not fit 32
    // bits, and --help and --version take no value.
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},
        {"-x"},
        {"extra"},
        {"--listen"},
        {"--listen", "8000"},
        {"--listen", "host:"},
        {"--listen", ":80"},
        {"--listen", "h:65536"},
        {"--listen", "h:8x"},
        {"--node", "TOO-LONG-CALL"},
        {"--node", ""},
        {"--baud", "0"},
        {"--baud", "fast"},
        {"--baud", "-5"},
        {"--baud=99999999999"},
        {"--help=1"},
        {"--version=2"},
    };
    for (const auto& args : bad) {
        NodeOptions o;
        Text message;
        EXPECT_EQ(parse(args, o, message), OptionsResult::bad) << args[0];
        EXPECT_EQ(message.rfind("crnode: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), Text::npos) << message;
        // runNode needs its own argv with the program name, because `parse` added it only to its
        // copy.
        std::vector<const char*> argv = {"crnode"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runNode(static_cast<int>(argv.size()), const_cast<char**>(argv.data())), 2);
    }
}

TEST(NodeOptions, HelpExplainsEveryOption) {
    Text usage = nodeUsage();
    // Kept by hand: a new option is checked only once it is added here.
    for (const char* option : {"--listen", "--node", "--baud", "--tnc", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), Text::npos) << option;
    }
}

TEST(Callsign, AX25Form) {
    for (const char* good :
         {"A", "NET", "I1ABC", "i1abc", "ABCDEF", "AB-0", "AB-9", "AB-15", "AB-01"}) {
        EXPECT_TRUE(isValidCallsign(good)) << good;
    }
    // The last one is four bytes long, so it is refused for its non-ASCII letter, not for its
    // length.
    for (const char* bad :
         {"", "ABCDEFG", "-1", "AB-", "AB-16", "AB-100", "AB-1-2", "A.B", "A B", "AB\xC3\xA9"}) {
        EXPECT_FALSE(isValidCallsign(bad)) << bad;
    }
    // Upper-cases, drops a suffix of 0 and strips a leading zero: "ab-05" gives "AB-5", while
    // "ab-10" keeps its final zero. Text that is no callsign is still upper-cased, so validity has
    // to be checked separately.
    const char* const forms[][2] = {{"i1abc-7", "I1ABC-7"},
                                    {"net-0", "NET"},
                                    {"ab-05", "AB-5"},
                                    {"ab-10", "AB-10"},
                                    {"bad call", "BAD CALL"}};
    for (const auto& f : forms) EXPECT_EQ(canonicalCallsign(f[0]), f[1]) << f[0];
}

}  // namespace

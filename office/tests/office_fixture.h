// A results office for a test: a scratch folder with a journal of prepared
// sheets, office.db beside it, the printer a file there, and crresults's
// commands run in the test's own process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/tests/board_fixture.h"
#include "office/results.h"

struct Ran {
    int status = 0;
    std::string out;
    std::string err;
};

class OfficeFixture : public JournalFixture {
  public:
    std::string office = dir.file("office.db");
    std::string printer = dir.file("stampa.txt");  // "prn" in any folder is Windows's printer
    ResultsContext context{"Rossi", printer, 1800000000};  // 2027-01-15 08:00:00 UTC

    // Dates as the office's record shows them, in one time zone for every run.
    OfficeFixture() {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Runs one command line on this folder's journal and office.
    Ran run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", path, "--office", office});
        std::ostringstream out, err;
        Ran r;
        r.status = runResults(args, context, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // Runs it and expects it done.
    std::string done(const std::vector<std::string>& args) {
        Ran r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // A file of the folder with these bytes; its path.
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    }
    std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

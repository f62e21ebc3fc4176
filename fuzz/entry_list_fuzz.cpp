// Fuzz target: an entry list's CSV as a spreadsheet, or anything else, may
// have written it, read by readEntryList.
//
// Checked: a list read has at least one entry, no number empty or given
// twice (by value), and every text valid UTF-8; a refused list leaves no
// entry and says which line, and that line is in the file.
#include <cstddef>
#include <cstdint>

#include "board/stage_board.h"
#include "fuzz/fuzz_support.h"
#include "office/entry_list.h"

namespace {

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    std::vector<OfficeEntry> entries;
    std::string problem;
    if (!readEntryList(file, entries, problem)) {
        FUZZ_CHECK(entries.empty());
        FUZZ_CHECK(problem.rfind("RIGA ", 0) == 0);
        size_t line = std::stoul(problem.substr(5));
        size_t lines = 1;
        for (char c : file) lines += c == '\n' || c == '\r' ? 1 : 0;
        FUZZ_CHECK(line >= 1 && line <= lines + 1);
        return 0;
    }
    FUZZ_CHECK(!entries.empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        const OfficeEntry& e = entries[i];
        FUZZ_CHECK(!e.number.empty());
        for (const std::string* t :
             {&e.number, &e.driver, &e.codriver, &e.car, &e.carClass, &e.group, &e.team}) {
            FUZZ_CHECK(validUtf8(*t));
        }
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(looseCar(entries[j].number) != looseCar(e.number));
    }
    return 0;
}

// The entry list's CSV: its encoding made UTF-8, its records split into
// fields, the columns found by name.
#include "office/entry_list.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "board/stage_board.h"
#include "console/cp437.h"
#include "office/windows1252.h"

namespace {

// The length of the UTF-8 sequence at i, or 0 when none starts there.
size_t utf8Length(std::string_view s, size_t i) {
    // Bytes are read as unsigned, since a plain char may be negative from 0x80 up and would fail
    // the comparisons below.
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    // The high bits of the lead byte give the length. A continuation byte (10xxxxxx) matches no
    // case and gives 0, so a sequence cannot start in the middle of a character.
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    // This comes before any further byte is read, so a sequence cut off by the end of the text is
    // refused and not read past.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms and surrogates are not UTF-8.
    if (n == 2 && c < 0xC2) return 0;
    // E0 followed by less than A0 would encode a value below U+0800, which two bytes can hold.
    if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;
    // ED followed by A0 or more would be U+D800 to U+DFFF, the surrogates.
    if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;
    // Four bytes must give U+10000 to U+10FFFF: F0 8F would fall below that range, F4 90 above it.
    if (n == 4 && (c > 0xF4 || (c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)))
        return 0;
    return n;
}

// One bad sequence anywhere fails the whole text, and toUtf8 then reads every byte as
// Windows-1252. An empty text is valid.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

size_t lineAt(std::string_view s, size_t end) {
    size_t line = 1;
    for (size_t i = 0; i < end; ++i) line += s[i] == '\n' ? 1 : 0;
    return line;
}

std::string lineProblem(size_t line, const std::string& what) {
    return "RIGA " + std::to_string(line) + ": " + what;
}

// The file's text in UTF-8: as it is (without its byte-order mark), or read
// as Windows-1252. False with problem at a byte that page leaves unused.
bool toUtf8(std::string_view bytes, std::string& text, std::string& problem) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // UTF-8 is tried first because Windows-1252 text with accents rarely passes as UTF-8. In
    // "Nicolò;" the ò is the single byte F2, which announces four bytes, but ';' is no
    // continuation byte, so the test fails. Plain ASCII passes here unchanged.
    if (validUtf8(bytes)) {
        text = bytes;
        return true;
    }
    text.clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<uint8_t>(bytes[i]);
        char32_t u = windows1252Char(c);
        // Zero marks an unused byte, except for byte 0 itself, whose character is zero.
        if (u == 0 && c != 0) {
            problem = lineProblem(lineAt(bytes, i),
                                  "CODIFICA NON RICONOSCIUTA (NE' UTF-8 NE' WINDOWS-1252)");
            return false;
        }
        appendUtf8(text, u);
    }
    return true;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

struct Record {
    size_t line = 0;  // where it begins
    std::vector<std::string> fields;
};

// Splits the text into records of fields. False with problem at a quote out
// of place or a quote left open.
bool splitRecords(std::string_view text, char separator, std::vector<Record>& records,
                  std::string& problem) {
    // Counts the line ends passed so far, those inside quotes included, so a record that follows a
    // field of several lines still reports its own line.
    size_t line = 1;
    size_t i = 0;
    // Each pass reads one record. A line end closing the text leaves i at its size, so no empty
    // record follows it.
    while (i < text.size()) {
        Record r;
        r.line = line;
        std::string field;
        bool quoted = false;  // the field was quoted
        bool end = false;
        while (!end) {
            if (i >= text.size() || text[i] == '\n' || text[i] == '\r') {
                if (i < text.size()) {
                    // CR LF is taken as one line end, otherwise it would count as two lines. A
                    // lone CR or LF ends the record too.
                    i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
                    ++line;
                }
                end = true;
            } else if (text[i] == separator) {
                ++i;
            } else if (text[i] == '"' && trim(field).empty() && !quoted) {
                // A quote opens a field only when nothing but blanks came before it; those blanks
                // are dropped by the clear below.
                quoted = true;
                field.clear();
                // The opening line is kept because an unclosed quote runs on to the end of the
                // text, far from where the operator must look.
                size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        problem = lineProblem(opened, "VIRGOLETTE NON CHIUSE");
                        return false;
                    }
                    // The doubled quote is tested before the single one, or its first half would
                    // close the field. The field "a ""b""" is read as a "b".
                    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else if (text[i] == '"') {
                        ++i;
                        break;
                    } else {
                        if (text[i] == '\n') ++line;
                        field += text[i++];
                    }
                }
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
                // Only blanks may stand between the closing quote and the separator or line end,
                // so "ab"c is refused.
                if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') {
                    problem = lineProblem(line, "VIRGOLETTE FUORI POSTO");
                    return false;
                }
                // The field is not stored yet: the next turn finds the separator or line end,
                // which stores it.
                continue;
            } else if (text[i] == '"') {
                problem = lineProblem(line, "VIRGOLETTE FUORI POSTO");
                return false;
            } else {
                field += text[i++];
                continue;
            }
            // A quoted field keeps its inner blanks, an unquoted one is trimmed. Both a separator
            // and a record's end arrive here, so "a;;b" gives three fields, the middle one empty,
            // and "a;" gives two.
            r.fields.push_back(quoted ? field : std::string(trim(field)));
            field.clear();
            quoted = false;
        }
        // An empty line gives one empty field and is passed over; a line ";;" gives three and is
        // kept.
        bool blank = r.fields.size() == 1 && r.fields[0].empty();
        if (!blank) records.push_back(std::move(r));
    }
    return true;
}

// The columns the list knows, by their names in either language.
enum Column { kNumber, kDriver, kCodriver, kCar, kClass, kGroup, kTeam, kColumns };
// Indexed by Column, so the rows must stay in the order of the enum. Names are in lower case
// because columnNamed lowers only the name it is given.
constexpr std::array<std::array<std::string_view, 2>, kColumns> kColumnNames = {{
    {"numero", "number"},
    {"pilota", "driver"},
    {"navigatore", "codriver"},
    {"vettura", "car"},
    {"classe", "class"},
    {"gruppo", "group"},
    {"scuderia", "team"},
}};

// Gives the Column's index, or -1 for a name not in the table, which readEntryList skips. Only A
// to Z are lowered, whatever the locale.
int columnNamed(std::string_view name) {
    std::string lower;
    for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (int k = 0; k < kColumns; ++k) {
        if (lower == kColumnNames[k][0] || lower == kColumnNames[k][1]) return k;
    }
    return -1;
}

// The separator of the first row: ';' when it has one, ',' otherwise. Both
// in one row of column names is a mixed file.
bool separatorOf(std::string_view text, char& separator, std::string& problem) {
    std::string_view first = text.substr(0, text.find_first_of("\r\n"));
    bool comma = first.find(',') != std::string_view::npos;
    bool semicolon = first.find(';') != std::string_view::npos;
    if (comma && semicolon) {
        problem = lineProblem(1, "SEPARATORI MISTI (, E ;)");
        return false;
    }
    separator = semicolon ? ';' : ',';
    return true;
}

}  // namespace

bool readEntryList(const std::string& bytes, std::vector<OfficeEntry>& entries,
                   std::string& problem) {
    // Emptied first and filled only by the move at the end, so a failure at any step leaves it
    // empty.
    entries.clear();
    std::string text;
    char separator = ',';
    std::vector<Record> records;
    // Each step needs the result of the one before: the separator is sought in the converted text,
    // and the split needs the separator. The first failure stops the chain and its problem stands.
    if (!toUtf8(bytes, text, problem) || !separatorOf(text, separator, problem) ||
        !splitRecords(text, separator, records, problem)) {
        return false;
    }
    if (records.empty()) {
        problem = lineProblem(1, "MANCA LA RIGA DEI NOMI DELLE COLONNE");
        return false;
    }
    // The field index of each column, with -1 for absent; zero would mean the first field, hence
    // the fill.
    std::array<int, kColumns> where{};
    where.fill(-1);
    const Record& head = records[0];
    for (size_t f = 0; f < head.fields.size(); ++f) {
        int k = columnNamed(head.fields[f]);
        if (k < 0) continue;
        // Both languages lead to the same column, so a first row with numero and number is refused
        // as well.
        if (where[k] >= 0) {
            problem =
                lineProblem(head.line, "COLONNA " + std::string(kColumnNames[k][0]) + " RIPETUTA");
            return false;
        }
        where[k] = static_cast<int>(f);
    }
    if (where[kNumber] < 0) {
        problem = lineProblem(head.line, "MANCA LA COLONNA numero (O number)");
        return false;
    }
    std::vector<OfficeEntry> list;
    for (size_t r = 1; r < records.size(); ++r) {
        const Record& rec = records[r];
        // Equal counts also keep the indices in `where` inside rec.fields below. An unquoted
        // separator within a name shows up here as one field too many, which is why the message
        // names the separator.
        if (rec.fields.size() != head.fields.size()) {
            problem =
                lineProblem(rec.line, std::to_string(rec.fields.size()) + " CAMPI INVECE DI " +
                                          std::to_string(head.fields.size()) + " (SEPARATORE " +
                                          std::string(1, separator) + ")");
            return false;
        }
        auto at = [&](Column k) { return where[k] < 0 ? std::string() : rec.fields[where[k]]; };
        // Values are given by position, so this order must follow the members of OfficeEntry. The
        // number is trimmed again because a quoted field kept its blanks, and " 12" would
        // otherwise differ from "12".
        OfficeEntry e{std::string(trim(at(kNumber))),
                      at(kDriver),
                      at(kCodriver),
                      at(kCar),
                      at(kClass),
                      at(kGroup),
                      at(kTeam)};
        if (e.number.empty()) {
            problem = lineProblem(rec.line, "NUMERO VUOTO");
            return false;
        }
        for (const OfficeEntry& earlier : list) {
            // Compared in loose form, so 012 after 12 is refused, while the entry keeps the number
            // as written.
            if (looseCar(e.number) == looseCar(earlier.number)) {
                problem = lineProblem(rec.line, "NUMERO " + e.number + " GIA' ISCRITTO");
                return false;
            }
        }
        list.push_back(std::move(e));
    }
    if (list.empty()) {
        // Names the line after the column names, where the first entry was expected.
        problem = lineProblem(head.line + 1, "NESSUN ISCRITTO");
        return false;
    }
    entries = std::move(list);
    return true;
}

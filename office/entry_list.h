// The entry list as the organisers' spreadsheet gives it: a CSV file whose
// first row names the columns, in Italian or English and in any case:
// numero/number (required), pilota/driver, navigatore/codriver, vettura/car,
// classe/class, gruppo/group, scuderia/team; other columns are passed over.
// The separator is ',' or ';', the one the first row uses. A field may be
// quoted ("..."), a quote inside it doubled, a line end inside it kept.
// UTF-8 with or without a byte-order mark, or Windows-1252 when the file is
// not valid UTF-8. Blank lines are passed over; blanks around a field are
// dropped.
#pragma once

#include <string>
#include <vector>

#include "board/office.h"

// Reads the list from the file's bytes into `entries` (texts in UTF-8, in
// the file's order). False, with `problem` naming the line ("RIGA 4: ..."),
// when the first row lacks the numero column or names a column twice, a
// line has another number of fields than the first row, a quote stands where
// it cannot (a stray or unclosed quote, mixed separators), a number is empty
// or given twice ("12" and "012" are one number), a byte is neither UTF-8 nor
// Windows-1252, or the list has no entry. `entries` is left empty then.
bool readEntryList(const std::string& bytes, std::vector<OfficeEntry>& entries,
                   std::string& problem);

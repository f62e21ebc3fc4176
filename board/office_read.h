// Reading the results office's file (office.db, written by crresults beside
// the journal) into the Office record the results engine takes, without ever
// writing to it. Only decisions in force are read: one a later decision
// revoked is not, and of a car's statuses, and of its corrected times on one
// stage, the latest in force stands.
//
// Tables (layout 1, PRAGMA user_version 1, PRAGMA application_id
// kOfficeApplicationId). Texts are TEXT in UTF-8; car and stage texts hold
// the glyphs of the code page 437 bytes the sheets carry (as the journal
// does), so that they come back as the sheets name them:
//   entry(position 1.., number UNIQUE, driver, codriver, car, class, grp, team)
//   stage(stage PRIMARY KEY, name, maxMinutes, cancelled 0/1)
//   rules(id 1, tiebreak 'first'/'last', precision 'seconds'/'tenths'/'hundredths')
//   decision(id, at (Unix seconds), by, kind, car, stage, status 'RIT'/'NP'/'SQ',
//            hundredths, valueText, before, after, reason,
//            revokes -> decision.id, UNIQUE: a decision is revoked once)
//     kind 'penalty', 'status', 'time' (in force unless revoked), 'revoke',
//     and 'entries', 'stage', 'rules' (the office's settings as they changed,
//     for the record). Rows are never updated or deleted (triggers refuse it).
//   publication(number 1.., kind 'provisional'/'official', after, stamp,
//               issuedAt (Unix seconds), by, text, pdf): each issue whole.
#pragma once

#include <cstdint>
#include <string>

#include "board/office.h"

// The office's file in race direction's folder, beside the journal.
inline constexpr const char* kOfficeFile = "office.db";

// The office's file beside the journal at `journal`: office.db in its folder.
std::string officeBeside(const std::string& journal);

// The stamp on the office's database, so that no other SQLite file (the
// journal included) is ever taken for it.
inline constexpr int32_t kOfficeApplicationId = 0x43524F31;  // "CRO1"

// The layout of the tables above.
inline constexpr int32_t kOfficeLayout = 1;

// Reads the office's file at path, read-only, in one read transaction. A
// missing file gives an empty Office (the board as the sheets alone make
// it), and so does a file made but not yet written. A file that is not the
// office's, of another layout, or that cannot be read gives an empty Office
// too, with `problem` (when given) saying why; otherwise `problem` is
// cleared.
Office readOffice(const std::string& path, std::string* problem = nullptr);

// A moment of the office's record as the office writes it, in local time:
// "2027-01-03 10:42:05".
std::string officeTimeText(int64_t t);

// The PDF of published issue `number`, read as readOffice reads. False when
// there is no such issue or the file cannot be read.
bool readOfficePdf(const std::string& path, int64_t number, std::string& pdf);

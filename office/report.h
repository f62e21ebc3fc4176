// The office's lists as text: what `crresults show` prints, and a
// publication's whole text as the printer, the PDF and office.db keep it.
// UTF-8, lines ended by '\n', columns of fixed width.
#pragma once

#include <cstdint>
#include <string>

#include "board/office.h"
#include "office/classification.h"

// One list: its heading, the column names, its rows, then the cars listed
// apart.
std::string tableText(const ResultTable& table);

// What a publication says of itself.
struct IssueHead {
    int64_t number = 0;
    bool official = false;
    Text afterStage;  // empty: after no stage in particular
    int64_t issuedAt = 0;
    std::string by;
};

// "CLASSIFICA PROVVISORIA N. 3 dopo la PS 5" (or UFFICIALE; without "dopo
// la" when no stage is named).
std::string issueStamp(const IssueHead& head);

// The whole publication: its stamp, when and by whom it was issued, the
// overall standings, each class's list, the results of the stage it comes
// after, the decisions in force with their reasons, and the signature lines.
std::string publicationText(const OfficeResults& results, const Office& office,
                            const IssueHead& head);

// The decisions in force (penalties, statuses, corrected times), as the
// publication lists them.
std::string decisionsInForceText(const Office& office);

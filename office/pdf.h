// A publication on A4 paper as a PDF: the text as the printer gets it, line
// by line in a fixed-width font, so that the columns stand as on paper and a
// PDF reader's text (accented letters included) is the printed text.
#pragma once

#include <string>

// The PDF of `text` (UTF-8, lines ended by '\n'; a form feed starts a new
// page), with `title` as the document's title. False with `problem` when
// the PDF library fails.
bool publicationPdf(const std::string& text, const std::string& title, std::string& pdf,
                    std::string& problem);

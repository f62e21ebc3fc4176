// The PDF through libharu: the standard Courier font with WinAnsiEncoding,
// so that the text is Windows-1252 inside and extractable as such.
#include "office/pdf.h"

#include <hpdf.h>

#include "office/windows1252.h"

namespace {

// Sizes are in points. A Courier character is 0.6 of the font size wide, here 4.8, so about 107
// characters fit between the side margins of an A4 page.
constexpr HPDF_REAL kFontSize = 8;
constexpr HPDF_REAL kLeading = 10;
constexpr HPDF_REAL kMargin = 40;

// Keeps the first error only, as later ones tend to follow from it. It returns to libharu, so
// publicationPdf has to look at `problem` itself.
void onError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
    auto* problem = static_cast<std::string*>(data);
    if (problem->empty()) {
        *problem = "ERRORE NEL PDF " + std::to_string(error) + "/" + std::to_string(detail);
    }
}

// Frees the document on every way out. The string given to it must outlive it, since onError
// writes there.
struct Document {
    HPDF_Doc doc;
    explicit Document(std::string* problem) : doc(HPDF_New(onError, problem)) {}
    ~Document() { HPDF_Free(doc); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
};

}  // namespace

bool publicationPdf(const std::string& text, const std::string& title, std::string& pdf,
                    std::string& problem) {
    problem.clear();
    Document d(&problem);
    if (!d.doc) {
        problem = "ERRORE NEL PDF: MEMORIA ESAURITA";
        return false;
    }
    HPDF_SetCompressionMode(d.doc, HPDF_COMP_ALL);
    std::string docTitle = windows1252FromUtf8(title);
    HPDF_SetInfoAttr(d.doc, HPDF_INFO_TITLE, docTitle.c_str());
    HPDF_SetInfoAttr(d.doc, HPDF_INFO_CREATOR, "crresults");
    HPDF_Font font = HPDF_GetFont(d.doc, "Courier", "WinAnsiEncoding");

    HPDF_Page page = nullptr;
    HPDF_REAL y = 0;
    // libharu draws text only between BeginText and EndText, so the old page's text is ended
    // before the next page begins.
    auto newPage = [&] {
        if (page) HPDF_Page_EndText(page);
        page = HPDF_AddPage(d.doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, kFontSize);
        y = HPDF_Page_GetHeight(page) - kMargin;
    };
    newPage();
    size_t from = 0;
    while (from < text.size() && problem.empty()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        // For a last line without '\n' this goes past the size, which ends the loop.
        from = end + 1;
        // A form feed at a line's start begins a page, and the rest of the line is printed there.
        // Testing it before the height keeps a full page followed by a form feed from leaving an
        // empty page between.
        if (!line.empty() && line[0] == '\f') {
            newPage();
            line.erase(0, 1);
        } else if (y < kMargin) {
            newPage();
        }
        if (!line.empty()) {
            std::string bytes = windows1252FromUtf8(line);
            HPDF_Page_TextOut(page, kMargin, y, bytes.c_str());
        }
        y -= kLeading;
    }
    HPDF_Page_EndText(page);
    if (problem.empty() && HPDF_SaveToStream(d.doc) == HPDF_OK) {
        HPDF_UINT32 size = HPDF_GetStreamSize(d.doc);
        pdf.assign(size, '\0');
        HPDF_ResetStream(d.doc);
        // `size` goes in as the room available and comes back as the bytes read, to which the
        // string is then cut.
        HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE*>(pdf.data()), &size);
        pdf.resize(size);
    }
    return problem.empty();
}

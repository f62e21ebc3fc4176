// A CUPS filter for the tests' own scheduler (cups_server.h): text/plain in
// UTF-8 to PostScript in Courier, whose glyph names a PDF made from it keeps,
// so that pdftotext reads the text back (the PDFs of Debian's own text filter
// carry no map from glyphs to characters).
//
//   cups_text_filter job user title copies options [file]
//
// Reads the file (or standard input) and writes the PostScript to standard
// output: LF ends a line, FF a page, CR and the other control codes are
// dropped; characters beyond Latin-1 print as "?"; 64 lines make a page.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kLinesPerPage = 64;

// The text's characters as Latin-1 bytes, "?" for the others (and for broken
// UTF-8).
std::string latin1(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            continue;
        }
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = lead & (0x3F >> extra);
        int taken = 0;
        while (taken < extra && i < utf8.size() && (utf8[i] & 0xC0) == 0x80) {
            c = (c << 6) | (utf8[i++] & 0x3F);
            ++taken;
        }
        out.push_back(extra > 0 && taken == extra && c < 0x100 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char b : bytes) {
        out.push_back(digits[static_cast<unsigned char>(b) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(b) & 15]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "ERROR: usage: %s job user title copies options [file]\n", argv[0]);
        return 1;
    }
    std::string input;
    if (argc == 7) {
        std::ifstream file(argv[6], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "ERROR: cannot read %s\n", argv[6]);
            return 1;
        }
        input.assign(std::istreambuf_iterator<char>(file), {});
    } else {
        input.assign(std::istreambuf_iterator<char>(std::cin), {});
    }

    // The pages, each a list of lines.
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    auto endLine = [&] {
        if (static_cast<int>(pages.back().size()) == kLinesPerPage) pages.emplace_back();
        pages.back().push_back(latin1(line));
        line.clear();
    };
    for (const char c : input) {
        if (c == '\n') {
            endLine();
        } else if (c == '\f') {
            if (!line.empty()) endLine();
            pages.emplace_back();
        } else if (static_cast<unsigned char>(c) >= 32) {
            line.push_back(c);
        }
    }
    if (!line.empty()) endLine();

    std::printf(
        "%%!PS-Adobe-3.0\n%%%%Pages: %zu\n%%%%EndComments\n"
        "%%%%BeginProlog\n/CourierLatin1 /Courier findfont dup length dict begin\n"
        "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n"
        "/Encoding ISOLatin1Encoding 256 array copy dup 45 /hyphen put def\n"
        "currentdict end definefont pop\n%%%%EndProlog\n",
        pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        std::printf("%%%%Page: %zu %zu\n/CourierLatin1 findfont 10 scalefont setfont\n", p + 1,
                    p + 1);
        int y = 800;
        for (const std::string& text : pages[p]) {
            if (!text.empty()) std::printf("36 %d moveto <%s> show\n", y, hex(text).c_str());
            y -= 12;
        }
        std::printf("showpage\n");
    }
    std::printf("%%%%EOF\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
}

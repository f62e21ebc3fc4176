// The logo as data: '#' stands for a full block, ':' for the medium shade of
// the shadow, which falls one cell up and to the right of every stroke. The
// first line holds only the shadow over the top strokes; the last only the feet
// of the letters, each followed by its dot.
#include "console/logo.h"

#include "console/screen.h"

namespace {

// clang-format off
constexpr const char* kLogo[kLogoLines] = {
    " ::::   :::   :::",
    "####:  ###   ###",
    "#: #: #:    #:",
    "#::#  #:    #:",
    "###:  #:    #:",
    "#:# : #:    #:",
    "#: #: # ::: # ::: :",
    "#  # # ### # ### #",
};
// clang-format on

constexpr char kFullBlock = static_cast<char>(219);
constexpr char kMediumShade = static_cast<char>(177);

Text logoLine(const char* pattern) {
    Text line;
    for (const char* p = pattern; *p; ++p) {
        line.push_back(*p == '#' ? kFullBlock : *p == ':' ? kMediumShade : ' ');
    }
    return line;
}

}  // namespace

void drawLogo(int topRow, int column) {
    for (int i = 0; i < kLogoLines; ++i) {
        moveCursor(topRow + i, column);
        writeText(logoLine(kLogo[i]));
    }
}

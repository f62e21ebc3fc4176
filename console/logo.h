// The product's logo: the acronym "R.C.C." in block letters with a shaded
// shadow, drawn on both programs' configuration pages.
#pragma once

// The logo's size in screen cells.
inline constexpr int kLogoLines = 8;
inline constexpr int kLogoWidth = 19;

// Draws the eight lines of the logo one below the other, each starting at
// `column`, the first at `topRow`, in the colours current at the call. Only
// blanks, full blocks (219) and medium shades (177) are written; trailing
// blanks of a line are not. The caller places it so that every line lies inside
// the print area and fits the row (column + 18 <= 80). Cursor and print area
// are left where the last line ends; the colours are unchanged.
void drawLogo(int topRow, int column);

// A publication on the printer race direction prints on (CR_PRINTER, as
// crbase takes it): the text in code page 437, one printout, a form feed at
// its end.
#pragma once

#include <string>

// Prints the UTF-8 text on the printer `printer` names. False with `problem`
// when the printer cannot be opened or the printout did not reach it.
bool printPublication(const std::string& printer, const std::string& text, std::string& problem);

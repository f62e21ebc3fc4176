// The texts of a decoded sheet as race direction shows and prints them: the
// heading with the sender and the moment, the rows of "+", the stage and sheet
// line and the five car lines. Each text ends with CR; members are written as
// decoded, leading blanks included.
#pragma once

#include "console/text.h"
#include "link/record_types.h"

// "MESSAGGIO DA " + sender + "    " + date + "  " + time + CR, with the date
// and time read now.
Text sheetHeading(const ReceivedSheet& sheet);

// 48 times "+" and CR.
Text sheetRule();

// "PARTENZA PROVA n. " (start) or "ARRIVO PROVA n. " (finish) + stage +
// "   FOGLIO n." + sheetNumber + CR.
Text sheetStageLine(const ReceivedSheet& sheet);

// Line n (1-5): "n) " + car n + CR; on a finish sheet "n) " + car n +
// "   TEMPO  " + time n + CR.
Text sheetCarLine(const ReceivedSheet& sheet, int n);

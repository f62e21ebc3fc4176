// The configuration page of crbase.
#include "server/config_page.h"

#include <vector>

#include "console/colours.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/logo.h"
#include "console/screen.h"
#include "link/config.h"
#include "link/driver.h"

// Fills the shared settings from the configuration file, shows them for the operator to edit, and
// hands the result to the link. One row table drives both drawing and editing, so a label, its
// screen row and its setting stay together.
ServerSettings serverSettings;

namespace {

struct FieldRow {
    int row;
    const char* label;
    Text ServerSettings::*field;
};

const FieldRow kFields[] = {
    {7, "DIREZIONE  >", &ServerSettings::raceDirection},
    {8, "PONTE      >", &ServerSettings::relay},
    {9, "NET        >", &ServerSettings::node},
};

constexpr int16_t kFieldLength = 10;

}  // namespace

// When a key occurs on several lines, the last one wins.
void applyServerConfigLine(const Text& line, ServerSettings& settings) {
    Text key, value;
    if (!splitConfigLine(line, key, value)) return;
    if (key == "DIREZIONE") settings.raceDirection = value;
    if (key == "PONTE") settings.relay = value;
    if (key == "NET") settings.node = value;
}

void serverConfigurationPage() {
    errorFlag = 0;
    clearPrintArea();

    moveCursor(1, 1);
    setColours(kWhite, kBlue);
    // Blanks colour the full 80-column row first; the shorter title is then written over them.
    writeText(Text(80, ' '));
    moveCursor(1, 1);
    writeText("R.C.C.     PAGINA DI CONFIGURAZIONE        ");

    const std::vector<Text> lines = readConfigLines(kServerConfigFile);
    // Lines are applied over the current values, so a key absent from the file keeps its setting.
    for (const Text& line : lines) applyServerConfigLine(line, serverSettings);
    drawMisnamedNotice(kServerConfigFile);

    setColours(kWhite, kBlack);
    for (const FieldRow& f : kFields) {
        moveCursor(f.row, 5);
        writeText(f.label + fieldPart(serverSettings.*f.field, kFieldLength));
    }
    drawLogo(6, 40);

    for (const FieldRow& f : kFields) {
        moveCursor(f.row, 5);
        editSetting(f.label, serverSettings.*f.field, kFieldLength);
    }

    // This must follow the edit loop, so that the link gets the operator's values and not just the
    // file's.
    setUpLink(serverSettings.raceDirection, serverSettings.relay, serverSettings.node);
}

// The station's configuration page: title bar, the settings file, the six
// fields, the logo, the edits and the link set-up.
#include "station/config_page.h"

#include "console/colours.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/logo.h"
#include "console/screen.h"
#include "link/config.h"
#include "link/driver.h"
#include "link/formats.h"
#include "station/records.h"

namespace {

constexpr const char* kTitle = "R.C.C.     PAGINA DI CONFIGURAZIONE        ";

// The six fields in the order they are shown and edited.
struct PageField {
    int row;
    const char* label;
    int16_t length;
};
// The index pairs each entry with `values` in stationConfigurationPage(), so a change of order
// here must be made there as well.
constexpr PageField kFields[6] = {
    {5, "NOMINATIVO >", 10}, {6, "STAZIONE   >", 10}, {7, "PROVA      >", 4},
    {8, "PONTE      >", 10}, {9, "NET        >", 10}, {10, "DIREZIONE  >", 10},
};

// Blue blanks fill the row first and the title is then written over its start, so the bar reaches
// beyond the title's end.
void drawTitleBar() {
    setColours(kWhite, kBlue);
    moveCursor(1, 1);
    writeText(Text(kColumns, ' '));
    moveCursor(1, 1);
    writeText(kTitle);
}

void readConfigFile() {
    // Lines are applied in file order, so for a repeated key the last accepted value stands:
    // STAZIONE PARTENZA followed by STAZIONE ARRIVO gives role 2.
    for (const Text& line : readConfigLines(kStationConfigFile)) applyStationConfigLine(line);
}

}  // namespace

void applyStationConfigLine(const Text& line) {
    Text key;
    Text value;
    if (!splitConfigLine(line, key, value)) return;
    if (key == "NOMINATIVO") {
        settings.ownCall = value;
    } else if (key == "STAZIONE") {
        if (value == "PARTENZA") settings.role = 1;
        if (value == "ARRIVO") settings.role = 2;
    } else if (key == "PROVA") {
        readNumber(value, settings.stage);
    } else if (key == "PONTE") {
        settings.relay = value;
    } else if (key == "NET") {
        settings.node = value;
    } else if (key == "DIREZIONE") {
        settings.raceDirection = value;
    }
}

void stationConfigurationPage() {
    // Cleared before the file is read, because a PROVA value out of range can set it again.
    errorFlag = 0;
    clearPrintArea();
    drawTitleBar();
    readConfigFile();
    drawMisnamedNotice(kStationConfigFile);

    // Role and stage are numbers in `settings`, so they are edited as local texts and turned back
    // after the last field. Any role other than 1 is shown as ARRIVO.
    Text roleText = settings.role == 1 ? "PARTENZA" : "ARRIVO";
    Text stageText = numberText(settings.stage);
    // The other four entries point straight into `settings`, so their edits need no copying back.
    Text* values[6] = {&settings.ownCall, &roleText,      &stageText,
                       &settings.relay,   &settings.node, &settings.raceDirection};

    setColours(kWhite, kBlack);
    for (int i = 0; i < 6; ++i) {
        moveCursor(kFields[i].row, 5);
        writeText(Text(kFields[i].label) + fieldPart(*values[i], kFields[i].length));
    }
    drawLogo(16, 40);

    for (int i = 0; i < 6; ++i) {
        moveCursor(kFields[i].row, 5);
        editSetting(kFields[i].label, *values[i], kFields[i].length);
        // Upper-cased before the comparison below, so "partenza" gives role 1.
        if (values[i] == &roleText) roleText = upperCase(roleText);
    }
    settings.role = roleText == "PARTENZA" ? 1 : 2;
    readNumber(stageText, settings.stage);

    // Runs after the edits, so the link gets the names as the operator left them.
    setUpLink(settings.ownCall, settings.relay, settings.node);
    sheet.number = 1;
}

// Writing a stage's board as CSV.
#include "board/board_csv.h"

#include <vector>

#include "console/cp437.h"

namespace {

std::string utf8(const Text& received) {
    return cp437Display(received, true);
}

const std::vector<std::string> kHeader = {"PROVA",    "STATO", "AUTO",          "TEMPO", "FOGLIO",
                                          "MITTENTE", "RIGA",  "ARRIVO FOGLIO", "MINUTI"};

void addRow(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += csvField(fields[i]);
    }
    out += "\r\n";
}

void addLine(std::string& out, const StageBoard& board, const char* state, const BoardLine& l,
             const std::string& minutes = "") {
    addRow(out, {utf8(board.stage), state, utf8(l.car), utf8(l.time), utf8(l.sheetNumber),
                 utf8(l.sender), std::to_string(l.position), dateTimeText(l.arrived), minutes});
}

}  // namespace

std::string csvField(const std::string& text) {
    std::string out = "\"";
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string stageCsv(const StageBoard& board) {
    std::string out;
    addRow(out, kHeader);
    for (const BoardLine& f : board.finished) {
        addLine(out, board, f.noStart ? "ARRIVATO SENZA PARTENZA" : "ARRIVATO", f);
    }
    for (const OnStageCar& c : board.onStage) {
        addLine(out, board, "IN PROVA", c.start, std::to_string(c.minutes));
    }
    for (const BoardLine& s : board.started) addLine(out, board, "PARTITO", s);
    for (const BoardLine& u : board.unplaced) addLine(out, board, "RIGA NON ATTRIBUITA", u);
    return out;
}

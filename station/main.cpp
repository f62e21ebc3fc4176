// crpost: the station program at a stage control.
#include "console/command_line.h"
#include "station/station.h"

namespace {

// The adjacent literals join into one string, so each line of the text carries its own line end.
constexpr const char* kUsage =
    "uso: crpost\n"
    "Il programma di una postazione di controllo della prova (partenza o arrivo):\n"
    "legge crpost.cfg dalla cartella corrente, mostra la pagina di configurazione,\n"
    "poi il modulo dei fogli da trasmettere alla direzione gara. Si esce con ALT-X.\n"
    "\n"
    "  CR_DRIVER   dove e' il TNC: agw:HOST:PORTA (predefinito agw:127.0.0.1:8000,\n"
    "              Direwolf o crnode), tcp:HOST:PORTA, serial:PORTA[:BAUD]\n"
    "  --help      mostra questo testo\n"
    "  --version   mostra la versione\n"
    "\n"
    "Ogni altro argomento e' ignorato. Vedere man crpost.\n";

}  // namespace

int main(int argc, char** argv) {
    // A true result means the request has been answered: the program ends with status 0 before the
    // station starts. Otherwise the result of runStation() becomes the exit status.
    if (answerHelpOrVersion(argc, argv, "crpost", kUsage)) return 0;
    return runStation();
}

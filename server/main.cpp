// crbase: race direction's program.
#include <string>

#include "console/command_line.h"
#include "server/printer.h"
#include "server/server.h"

namespace {

// Joined at start-up because the default printer's name depends on the platform: "prn", or
// "stampa.txt" on Windows. The std::string in the middle lets + join the pieces, which two plain
// literals would not allow.
const std::string kUsage =
    "uso: crbase\n"
    "Il programma della direzione gara: legge crbase.cfg dalla cartella corrente,\n"
    "mostra la pagina di configurazione, poi riceve, mostra, stampa, registra in LOG\n"
    "e conferma i fogli delle postazioni. Si esce con ALT-X.\n"
    "\n"
    "  CR_DRIVER   dove e' il TNC: agw:HOST:PORTA (predefinito agw:127.0.0.1:8000,\n"
    "              Direwolf o crnode), tcp:HOST:PORTA, serial:PORTA[:BAUD]\n"
    "  CR_PRINTER  dove stampare (predefinito: il file " +
    std::string(kDefaultPrinter) +
    " nella cartella corrente)\n"
    "  --help      mostra questo testo\n"
    "  --version   mostra la versione\n"
    "\n"
    "Ogni altro argomento e' ignorato. Vedere man crbase.\n";

}  // namespace

int main(int argc, char** argv) {
    // True ends the program with status 0 before runServer() is entered; otherwise runServer()'s
    // result becomes the exit status.
    if (answerHelpOrVersion(argc, argv, "crbase", kUsage.c_str())) return 0;
    return runServer();
}

// The two printouts of the Print menu: a configuration file and the monitoring report.
#pragma once

#include <string>

namespace printing {

// The Print menu: print configuration file, print data.
void CBF_MenuBarPrintData(int menuBar, int menuItem, void* callbackData, int panel);

// Asks for a configuration file and prints its text under a title.
void PrintConfFile();
// Prints the product parameters of the last recording start and, for every enabled sensor, its
// name, its output file and a picture of its display panel.
void PrintData();
// Shows the print dialog; *printer gets the chosen printer's name, or stays empty when cancelled.
void SelectPrinter(std::string* printer);

} // namespace printing

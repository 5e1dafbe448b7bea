#pragma once

class QWidget;

namespace exchange {

// Lets the user choose a data file downloaded from the web application and
// puts it, byte for byte, in place of the local data file. Every dialog
// belongs to mainwindow; nothing is thrown.
void import_lorvu_bestand(QWidget* mainwindow);

} // namespace exchange

#pragma once

#include <QWidget>

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The main menu: four buttons that open the working windows, the import
// button and the quick search. Parent of every working window and owner of
// every dialog that names no other owner; closing it ends the program.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void oeffne_inventar();
    void oeffne_verbrauch();
    void oeffne_auffuellen();
    void oeffne_einkaufszettel();
    void importieren();
    // Looks up the whole name typed into suche_entry (see suchen.cpp).
    void suchen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* hauptmenue_label;
    QPushButton* inventar_button;
    QPushButton* verbrauch_button;
    QPushButton* einkauf_button;
    QPushButton* einkaufszettel_button;
    QPushButton* import_button;
    QFrame* suche_frame;
    QLineEdit* suche_entry;
    QPushButton* suche_button;
};

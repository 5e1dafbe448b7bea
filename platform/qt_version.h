#pragma once

// The two Qt versions that the program is built against: Debian 12's Qt 6.4
// on Linux (the distribution's packages) and Qt 6.8 LTS on Windows (a
// maintained Qt, whose Windows-only parts, Schannel and UI Automation, have
// fixes that 6.4 never got). Each difference the code must know of is named
// here, once, with what it changes.

#include <QtGlobal>

// Qt 6.8 has QAccessibleAnnouncementEvent, which its UI Automation bridge
// passes on as a notification that Narrator and NVDA read; before it, an
// alert only plays a sound there, and a change that the user must hear
// without a box goes out as an alert (AT-SPI reads its text).
#define LORVU_QT_HAS_ANNOUNCEMENT (QT_VERSION >= QT_VERSION_CHECK(6, 8, 0))

// Qt 6.5 gives a QMessageBox an accessible interface of its own, the role
// of an alert with the box's text as its value, which Narrator reads; before
// it the text is only in the box's label.
#define LORVU_QT_READS_MESSAGE_BOX_TEXT (QT_VERSION >= QT_VERSION_CHECK(6, 5, 0))

// Qt 6.8 draws text on Windows with DirectWrite, whose font engine gives the
// width of an "x" as a font's average character width, where GDI (Qt 6.4)
// and FreeType (Linux) give the font's own average: sizes in characters
// take the font's figure in both (ui::average_character_width).

// Qt 6.5 deprecated QApplication::setActiveWindow(), which the tests use to
// make a window active at once without asking the window system (whose
// answer under Wine comes later, or not at all without focus):
// make_active() in tests/support/user_input.h, the one caller, keeps it
// with the deprecation warning silenced.

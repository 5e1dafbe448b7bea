#pragma once

#include "windows/booking_window.h"

// Books what was bought: raises an item's stock, offering what is missing
// up to its target.
class AuffuellenWindow : public BookingWindow {
    Q_OBJECT
public:
    explicit AuffuellenWindow(QWidget* owner);

    void auffuellen_erfassen(const QString& name) { erfassen(name); }
};

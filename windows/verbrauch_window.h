#pragma once

#include "windows/booking_window.h"

// Books what was used up: lowers an item's stock, never below zero.
class VerbrauchWindow : public BookingWindow {
    Q_OBJECT
public:
    explicit VerbrauchWindow(QWidget* owner);

    void verbrauch_erfassen(const QString& name) { erfassen(name); }
};

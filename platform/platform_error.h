#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// The one failure type of the platform layer; its text goes to the user as {e}.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace platform

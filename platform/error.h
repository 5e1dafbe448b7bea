#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// The base of every layer's failure type: the text that the user is shown as
// {e}. Each layer keeps a type of its own, so that it catches only its own.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace platform

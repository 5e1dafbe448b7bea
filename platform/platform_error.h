#pragma once

#include "platform/error.h"

namespace platform {

// The one failure type of the platform layer.
class PlatformError : public platform::Error {
public:
    enum class Cause {
        Other,
        NoRoom, // the disk, or the user's share of it, is full
    };

    explicit PlatformError(const QString& text, Cause cause = Cause::Other)
        : platform::Error(text)
        , m_cause(cause)
    {
    }
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

} // namespace platform

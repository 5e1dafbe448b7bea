#include "platform/file_replace.h"

#include <thread>

namespace platform {

std::optional<QString> retry_while_busy(const ReplaceAttempt& attempt, RetryLimits limits)
{
    for (int tried = 1;; ++tried) {
        const std::optional<ReplaceFailure> failure = attempt();
        if (!failure)
            return std::nullopt;
        if (!failure->busy || tried >= limits.attempts)
            return failure->text;
        std::this_thread::sleep_for(limits.pause);
    }
}

} // namespace platform

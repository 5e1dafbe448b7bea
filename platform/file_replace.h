#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Puts the file `from` in the place of `to` in one step, replacing it
// (the last step of replace_file in file_io.h).
// While another process holds `to` open (a virus scanner, a backup tool, a
// second instance), Windows refuses with a sharing or access error; that
// refusal is retried a bounded number of times before it is reported.
// Gives the system's text for the failure.
std::optional<QString> rename_over(const QString& from, const QString& to);

// One try of a replace: nothing when it worked, else its failure and
// whether another try may succeed.
struct ReplaceFailure {
    QString text;
    bool busy = false;
};
using ReplaceAttempt = std::function<std::optional<ReplaceFailure>()>;

struct RetryLimits {
    int attempts = 20;
    std::chrono::milliseconds pause{50};
};

// Runs `attempt` until it works, fails for good, or `limits.attempts` tries
// were busy; gives the last failure's text.
std::optional<QString> retry_while_busy(const ReplaceAttempt& attempt, RetryLimits limits = {});

} // namespace platform

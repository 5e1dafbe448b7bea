#include "platform/error_text.h"
#include "platform/file_replace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace platform {

std::optional<QString> rename_over(const QString& from, const QString& to)
{
    // An open file does not stop a rename here: nothing to wait for.
    return retry_while_busy([&]() -> std::optional<ReplaceFailure> {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return std::nullopt;
        return ReplaceFailure{system_message(static_cast<std::uint32_t>(errno)), false};
    });
}

} // namespace platform

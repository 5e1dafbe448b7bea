#include "app/startup.h"

#include "store/data_folder.h"
#include "ui/dialogs.h"

#include <cstdio>

std::optional<int> prepare_start_up()
{
    const std::optional<QString> failure = store::prepare_data_folder();
    if (!failure)
        return std::nullopt;
    std::fprintf(stderr, "Lorvu Inventar: %s\n", failure->toUtf8().constData());
    ui::dialogs::error(nullptr, QStringLiteral("Lorvu Inventar"),
                       QStringLiteral("Lorvu Inventar kann nicht starten.\n\n%1").arg(*failure));
    return 1;
}

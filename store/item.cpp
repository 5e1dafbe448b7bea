#include "store/item.h"

namespace store {

QList<std::pair<QString, qint64>> Item::to_dict() const
{
    return {{QStringLiteral("ist"), ist}, {QStringLiteral("soll"), soll}};
}

} // namespace store

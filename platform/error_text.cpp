#include "platform/error_text.h"

using namespace Qt::Literals::StringLiterals;

namespace platform {

QString unknown_error_text(std::uint32_t code)
{
    return u"Fehler 0x"_s + QString::number(code, 16).toUpper().rightJustified(8, u'0');
}

} // namespace platform

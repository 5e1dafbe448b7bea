#pragma once

class QCoreApplication;

namespace language {

// German for the locale and for Qt's own texts (standard buttons, network
// errors), in the program and in its helpers alike.
void use_german(QCoreApplication& app);

} // namespace language

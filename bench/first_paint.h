#pragma once

class QWidget;

namespace bench {

// Shows the window and returns once it has painted for the first time.
void show_until_painted(QWidget& window);

} // namespace bench

#pragma once

#include <optional>

// Start-up's first step: prepares the data folder. When start-up cannot go
// on, says why on stderr and in an error box and gives the exit status.
std::optional<int> prepare_start_up();

#pragma once

// A row kept out of every scan and clean, or let back in: companion.conf's
// [exclusions], which mossgatectl honours as well.

#include <string>

#include "result/result.h"

namespace mossgateapp {

// `id` is a catalogue id or a folder (a project's path). Says why it was
// not saved.
[[nodiscard]] mossgate::Status setExcluded(const std::string& id, bool excluded);

}  // namespace mossgateapp

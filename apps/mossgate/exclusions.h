#pragma once

// A row kept out of every scan and clean, or let back in: companion.conf's
// [exclusions], which mossgatectl honours as well.

#include <optional>
#include <string>

namespace mossgateapp {

// `id` is a catalogue id or a folder (a project's path). Returns why it was
// not saved.
[[nodiscard]] std::optional<std::string> setExcluded(const std::string& id, bool excluded);

}  // namespace mossgateapp

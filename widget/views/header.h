#pragma once

#include "platform/ui/view.h"

namespace mossgate {

// The symbol-and-name row at the top of every widget state.
[[nodiscard]] ui::View header();

}  // namespace mossgate

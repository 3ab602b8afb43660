#pragma once

// mossgatectl's exit statuses (mossgatectl(1), EXIT STATUS) for what stopped
// a command, chosen here alone.

#include <string>
#include <utility>

#include "result/result.h"

namespace mossgatectl {

// Prints nothing: each command words its own report of the problem.
[[nodiscard]] int exitStatusFor(const mossgate::Problem& problem);

// A problem of `kind`, for the exit status it chooses.
[[nodiscard]] inline mossgate::Problem failed(mossgate::Problem::Kind kind, std::string description = {}) {
  return {.description = std::move(description), .kind = kind};
}

}  // namespace mossgatectl

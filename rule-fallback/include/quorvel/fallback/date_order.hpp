#pragma once
// Which of the two numbers of a date written as numbers (05/11/2026) is the
// day: the first where dates are written day first (the built-in region's
// way), the second where they are written month first.

#include "quorvel/core/written.hpp"

namespace quorvel::fallback {

using DateOrder = core::DateOrder;

}  // namespace quorvel::fallback

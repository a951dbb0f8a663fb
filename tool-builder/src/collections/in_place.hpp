#pragma once
// The one pass every in-place filter makes (the core's remove_in_order).
// Private to the collection helpers.

#include "quorvel/core/in_place.hpp"

namespace quorvel::builder::detail {

using core::remove_in_order;

}  // namespace quorvel::builder::detail

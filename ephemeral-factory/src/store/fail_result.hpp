#pragma once
// The failed result of any value type, so that one error can be passed on
// from a call whose result holds another type.

#include <expected>
#include <utility>

#include "quorvel/core/error.hpp"

namespace quorvel::factory::store {

template <class T>
core::Result<T> fail(core::CoreError error) {
  return core::Result<T>(std::unexpect, std::move(error));
}

}  // namespace quorvel::factory::store

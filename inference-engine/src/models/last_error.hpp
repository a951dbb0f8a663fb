#pragma once
// What the last failed system call left in errno, as an error code.

#include <cerrno>
#include <system_error>

namespace quorvel::engine::detail {

inline std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace quorvel::engine::detail

#pragma once
// GCC 12 reports copies out of bounds (-Wstringop-overflow, -Wstringop-overread,
// -Warray-bounds, -Wrestrict) inside the std::string copies it inlines into a
// few concatenations and replacements where no copy leaves its string (GCC bug
// 105329 and the reports merged into it). Silencing one of the four makes it
// report the same copy under the next, so all four are dropped together, for
// the lines between these two macros only: a real warning elsewhere still
// stands out.
#if defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_GCC_STRING_COPY_WARNINGS_OFF                         \
  _Pragma("GCC diagnostic push")                                     \
  _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"")          \
  _Pragma("GCC diagnostic ignored \"-Wstringop-overread\"")          \
  _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")               \
  _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define QUORVEL_GCC_STRING_COPY_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
#define QUORVEL_GCC_STRING_COPY_WARNINGS_ON
#endif

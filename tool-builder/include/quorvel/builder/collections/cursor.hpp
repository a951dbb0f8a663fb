#pragma once
// Where a sequence stands. Every next_* step of the collection helpers reads
// its input from the cursor on, moves the cursor past what it gives, and
// gives nothing at the end (and keeps giving nothing after it). A fresh
// cursor starts at the beginning.

#include <cstddef>

namespace quorvel::builder {

// A sequence over the elements of one list: the position of the next one.
using Cursor = std::size_t;

// A sequence over lists of lists (lists of a tool, keys of a props object,
// entries of a "row_buttons" array): the outer position and the position
// inside the current inner list.
struct NestedCursor {
  std::size_t outer = 0;
  std::size_t inner = 0;
};

}  // namespace quorvel::builder

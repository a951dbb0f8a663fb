#pragma once
// The names of part kinds as a person reads them.

#include <string>
#include <string_view>

namespace quorvel::builder {

// The plain name of a part kind ("table" for data.grid), else the library
// part's name lower-cased, else the kind itself.
std::string part_plain_name(std::string_view kind);

}  // namespace quorvel::builder

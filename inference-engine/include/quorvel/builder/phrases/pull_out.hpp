#pragma once
// What to pull out of a pasted text, in a few words for the model.

#include <array>
#include <string>
#include <string_view>

namespace quorvel::builder {

// The phrases after which the request says what it wants out of the text.
inline constexpr std::array<std::string_view, 8> kPullOutLeads{" get just ", " pull out ",  " and get ", " gives me ",
                                                               " give me ",  " have each ", " lists ",   " list of "};

// "{title}: {the words after the first lead}" (trimmed), or the title alone
// when no lead stands in the phrase text. The caller clips it.
std::string what_to_pull_out(std::string_view phrase_text, std::string_view list_title);

}  // namespace quorvel::builder

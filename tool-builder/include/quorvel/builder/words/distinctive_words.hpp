#pragma once
// Whether a ready-made tool's page and a request share a word that not
// every table has.

#include <array>
#include <string_view>

#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The words almost every table has a column for; their stems never count.
inline constexpr std::array<std::string_view, 25> kCommonColumnWords = {
    "date", "name", "note", "notes", "amount", "item", "cost",  "phone", "status", "total", "day",  "number", "email",
    "time", "list", "each", "who",   "what",   "when", "where", "paid",  "price",  "kind",  "type", "done"};

// True when a content-word stem of the page's title or of one of its
// columns' names (each lower-cased) stands among the request's content-word
// stems and is not the stem of a common column word.
bool shares_distinctive_word(std::string_view request, const library::TemplatePage& page);

}  // namespace quorvel::builder

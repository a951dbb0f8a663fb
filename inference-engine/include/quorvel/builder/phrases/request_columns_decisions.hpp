#pragma once
// The columns and parts a request's words tie to: the one figure column a
// phrase names, the subject of "a table of ...", and the library parts to
// offer for a place on a page.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/new_tools/builder_list.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The name of the one number or money column with a name piece (its
// trailing "s" run cut, filler stems passed over) that is a word of the
// lower-cased phrase; none when no column or more than one does, or when a
// counting phrase ("how many ", "number of ", "count of ") counts a word that
// is neither a piece of that name nor "time" or "total".
std::optional<std::string> columns_named_by_words(std::string_view phrase, std::span<const ColumnSpec> columns);

// The subject of a phrase that begins "a table of ", "the table of " or
// "table of " and names no other kind of view: up to the first joining word
// (" with ", " and ", ", ", ...), one to three words without "my", "the",
// "our", "all", "every", none of them "contents", cleaned and with its first
// letter upper-cased ("A table of birthdays with names" gives "Birthdays").
std::optional<std::string> table_phrase_parts(std::string_view phrase);

// The library parts offered for a place: without words the offered list as
// it is; else n = max(2, 10 - the offered core parts) parts that are not
// core (two thirds from the offered list, then parts the library search
// finds for the words, then the rest of the offered list), then every
// offered core part.
std::vector<const library::Part*> library_parts_for_words(std::vector<const library::Part*> offered,
                                                          std::span<const std::string> words);

}  // namespace quorvel::builder

#pragma once
// The fixed vocabulary of the rule side: named colour themes and the colour
// and mood words that pick one, the known travel places with their time zones
// and coordinates, and the flight-number and budget patterns. Pure functions
// over constant tables; none of them fails and all may run on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::fallback {

// A known travel place. The texts point into the constant place table, so a
// place outlives any input it was found in.
struct KnownPlace {
  std::string_view tz;       // IANA time-zone name
  double lat = 0;            // degrees, south negative
  double lng = 0;            // degrees, west negative
  std::string_view country;  // the country label, "Destination" when unknown
};

// The theme whose id equals `id` exactly (case-sensitive); any other id gives
// the default theme ("clean-daylight"). `style` is null in every theme.
core::AppTheme theme_by_id(std::string_view id);

// The theme of the first word group with a word contained in `lower_text`
// (plain substrings, so "invoice" holds "ice"), or none. Expects lower-cased
// text; the words are matched case-sensitively.
std::optional<core::AppTheme> theme_from_words(std::string_view lower_text);

// The look that words changing a tool ask for, or none (the tool keeps its
// own): a theme named by its name ("nordic frost"), or a word of a theme's
// group beside words about the look ("look", "theme", "colour", "style",
// "make it", ...), each standing as words of their own in the forms listed
// (no "s" added). So "add a calendar of the invoices", "add a green tick
// column" and "make its label green" ask for none, "make it green" and
// "ocean colours" for a look. Expects lower-cased text.
std::optional<core::AppTheme> look_asked_for(std::string_view lower_text);

// The first place of the table whose keyword occurs in the three texts
// joined with one blank each and lower-cased (full Unicode lower-casing); the
// unknown place (Rome's time zone, Venice's coordinates, "Destination") when
// none does. Never none.
KnownPlace place_for_words(std::string_view first, std::string_view second, std::string_view third);

// The first flight number of a known airline in `text`, code and digits run
// together with blanks and one leading zero dropped ("QF 012" gives "QF12").
// Case-sensitive.
std::optional<std::string> flight_number_in(std::string_view text);

// When `text` names a "budget" ("budgeted"), "limit" or "target" (or their
// plurals) as a word of its own: the amount that goes with the word, as the
// one reader of written values reads amounts ("$1,250.50", "20k", "1.250,50",
// "€2.500"); when it reads none, the text's digits ("$" optional, commas
// dropped, at most two decimals). None when the text holds no figure.
// Callers pass lower-cased text.
std::optional<double> budget_amount_in(std::string_view text);

}  // namespace quorvel::fallback

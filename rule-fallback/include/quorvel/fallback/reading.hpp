#pragma once
// Reading new input for a mini app without the model: who was paid, what
// kind of spending it was, how much, on which day, and a note.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/fallback/date_order.hpp"

namespace quorvel::fallback {

// The reading of `text`: an object with exactly the keys `amount` (a double:
// the first "$" amount, else the first bare amount written as money (with
// cents after a point or a decimal comma, 4,50, or with thousands commas,
// 1,250), else the first bare amount; 0 when none is
// found, null when the digits are too long for a double; a year, a date, a
// time, a size, a quantity with a unit or a phone number is no amount),
// `category`, `date` (the date written in the text, else today's UTC date),
// `notes` and `vendor` (the words up to the first separator, without the
// amount, before or after them: "$3.20 milk" and "Milk 3.20" are milk's).
// Never fails; reads nothing but the text and the clock.
core::json::Value parse_new_input(std::string_view text);

// The same, with the dates of numbers read as the text's dates show (a first
// number above 12 says day first, a second one month first), else in
// `region`'s order; a day and month with no year that a word dates it by
// ("due 1/2") is the next such day for what is due, else the last one.
core::json::Value parse_new_input(std::string_view text, DateOrder region);

// The items of a note that names several things, each with its own amount
// ("Milk 3.20, bread 4.50", "taxi $30 and lunch $18", "Milk $3.20 bread
// $4.50"): one reading per item, as parse_new_input reads it, in the note's
// order, each dated by the date written in it, else the note's. A thing the
// note's separators cut out whose only number is a whole one after its
// words has that as its amount ("Lunch 24 and parking 6"), and a thing with
// a "$" amount is read for that alone. Empty when the note is one item.
// A note of several lines is a list: a first line with no amount over two
// lines or more with one is its heading, no item (its date dates them), and
// lines that add the items up or tax them are none either. The numbers of a
// list of things to take count them ("Packing list", or three lines or more
// of whole numbers below 10: "Passport 1"): each such reading has its
// number as `quantity` and an amount of 0. Dates are read as
// parse_new_input(text, region) reads them.
std::vector<core::json::Value> parse_note_items(std::string_view text);

// The things a note lists and how many of each, when it names no money and
// reads as a list of things: its pieces (cut at commas, semicolons, line
// breaks, "/", "and", "&" and "plus") are two or more, none holds an amount
// written as money, and one of them counts its thing with an "x" ("Socks
// x5", "2x towels", "4 pcs") or names a thing with no number ("Charger"), or
// three or more each end with a whole number below 10 ("Passport 1").
// Empty for any other text.
struct CountedThing {
  std::string name;
  std::optional<double> count;
};
std::vector<CountedThing> counted_things(std::string_view text);
std::vector<core::json::Value> parse_note_items(std::string_view text, DateOrder region);

}  // namespace quorvel::fallback

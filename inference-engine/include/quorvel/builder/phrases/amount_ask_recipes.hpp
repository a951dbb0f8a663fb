#pragma once
// Whether a button's words ask for an amount to be typed with each press.

#include <string_view>

namespace quorvel::builder {

// "Add points", "log my runs", "take the amount": true; "add a coffee",
// "add 1 cup", "add one": false. The words after the first action word (add,
// log, pay, take, enter, remove, deduct, record, subtract and their -s
// forms where listed), without particles, decide.
bool asks_for_amount(std::string_view text);

}  // namespace quorvel::builder

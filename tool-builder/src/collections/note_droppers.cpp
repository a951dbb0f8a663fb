/*
 * Removes notes from a list in place by how they begin, so the wording here has to match that of
 * the code writing the notes. The droppers with a single fixed prefix go through
 * remove_texts_starting_with, and the others bring tests of their own to drop_notes.
 */
#include "quorvel/builder/collections/note_droppers.hpp"

#include "quorvel/core/unicode.hpp"
#include "collections/in_place.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

template <class Goes>
void drop_notes(std::vector<std::string>& notes, Goes goes) {
  detail::remove_in_order(notes, [&](const std::string& note) { return goes(std::string_view(note)); });
}

using kit::starts_with_any;

}  // namespace

// Case counts, and an empty prefix would match every note and clear the list.
void remove_texts_starting_with(std::vector<std::string>& notes, std::string_view prefix) {
  drop_notes(notes, [&](std::string_view note) { return note.starts_with(prefix); });
}

void drop_writing_notes(std::vector<std::string>& notes) {
  remove_texts_starting_with(notes, kWritingNotePrefix);
}

void drop_work_out_or_choose_notes(std::vector<std::string>& notes) {
  remove_texts_starting_with(notes, kWorkOutOrChooseNotePrefix);
}

void drop_plan_to_scale_notes(std::vector<std::string>& notes) {
  remove_texts_starting_with(notes, kPlanToScaleNotePrefix);
}

void drop_look_up_notes(std::vector<std::string>& notes) {
  remove_texts_starting_with(notes, kLookUpNotePrefix);
}

void drop_reminder_notes(std::vector<std::string>& notes) {
  remove_texts_starting_with(notes, kReminderNotePrefix);
}

void drop_work_out_notes(std::vector<std::string>& notes) {
  drop_notes(notes, [](std::string_view note) { return starts_with_any(note, kWorkOutNotePrefixes); });
}

// Each title yields two prefixes. For "Weather" they begin a note with the title in curly quotes
// as a button, or with "You asked for weather to be fetched"; only the second lowers the title.
void drop_button_and_fetch_notes(std::vector<std::string>& notes, std::span<const std::string> titles) {
  if (titles.empty()) return;
  std::vector<std::string> prefixes;
  prefixes.reserve(titles.size() * 2);
  for (const std::string& title : titles) {
    // The closing quote makes the whole title count, so "Save" does not match a note about "Save
    // all".
    prefixes.push_back("You asked for a button, \u201c" + title + "\u201d");
    prefixes.push_back("You asked for " + core::unicode::to_lower(title) + " to be fetched");
  }
  drop_notes(notes, [&](std::string_view note) {
    for (const std::string& prefix : prefixes)
      if (note.starts_with(prefix)) return true;
    return false;
  });
}

// The prefix is tested in its original case, but the action words are sought in the lowered note,
// so words in kButtonActionNoteWords must be lower case to be found.
void drop_button_action_notes(std::vector<std::string>& notes) {
  drop_notes(notes, [](std::string_view note) {
    if (!note.starts_with(kButtonNotePrefix)) return false;
    const std::string lowered = core::unicode::to_lower(note);
    for (std::string_view word : kButtonActionNoteWords)
      if (lowered.find(word) != std::string::npos) return true;
    return false;
  });
}

}  // namespace quorvel::builder

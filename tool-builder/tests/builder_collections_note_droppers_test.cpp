// The note droppers (by exact opening words) and the in-place filters over
// lists of names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/name_filters.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"

namespace {

namespace builder = quorvel::builder;
using Texts = std::vector<std::string>;

TEST(NoteDroppers, ExactPrefixesTable) {
  // The droppers are held as plain function pointers, so each one has to take the list by
  // reference and edit it in place.
  struct Case {
    const char* name;
    void (*drop)(Texts&);
    Texts dropped;
    Texts kept;
  };
  // The kept texts are near misses: a small first letter, a leading space, a sentence cut short.
  // In the last row the case of the action word is ignored ("Click", "LOAD"), but it must be a
  // whole word, so "saved" and "double-click" stay.
  const std::vector<Case> cases = {
      {"writing",
       builder::drop_writing_notes,
       {std::string(builder::kWritingNote)},
       {"you asked for words to be written, translated or checked"}},
      {"work out or choose",
       builder::drop_work_out_or_choose_notes,
       {std::string(builder::kWorkOutNote)},
       {"You asked for the tool to work something"}},
      {"plan to scale",
       builder::drop_plan_to_scale_notes,
       {std::string(builder::kToScaleNote)},
       {"You asked for a plan"}},
      {"look up",
       builder::drop_look_up_notes,
       {std::string(builder::kLookUpNote)},
       {" You asked for the tool to look something up or fetch it"}},
      {"reminders",
       builder::drop_reminder_notes,
       {std::string(builder::kRemindersNote), std::string(builder::kFlaggedRemindersNote)},
       {"you asked to be reminded or warned."}},
      {"work out",
       builder::drop_work_out_notes,
       {"You asked for the tool to work something out", "Quorvel could not tell how to work out the tip.",
        "Check the sum:", "Check the sum: it may be off."},
       {"Check the sums", "Check the sum", std::string(builder::kLookUpNote)}},
      {"button actions",
       builder::drop_button_action_notes,
       {"You asked for a button to Click the row", "You asked for a button that will LOAD the list",
        "You asked for a button to save the day"},
       {"You asked for a button to double-click", "You asked for a button to saved", "A button to click"}},
  };
  for (const Case& c : cases) {
    Texts notes;
    // Kept and dropped notes are interleaved and the longer list runs on alone. With three kept
    // and four dropped the order is k0 d0 k1 d1 k2 d2 d3, so a dropper that stops after one match,
    // or disturbs the order of the survivors, fails.
    for (std::size_t i = 0; i < std::max(c.dropped.size(), c.kept.size()); ++i) {
      if (i < c.kept.size()) notes.push_back(c.kept[i]);
      if (i < c.dropped.size()) notes.push_back(c.dropped[i]);
    }
    c.drop(notes);
    EXPECT_EQ(notes, c.kept) << c.name;
  }
}

TEST(NoteDroppers, ButtonAndFetchNotesPerTitle) {
  Texts notes = {"You asked for a button, \u201cLook up rates\u201d, that nothing wires yet.",
                 "You asked for look up rates to be fetched each morning.",
                 "You asked for Look up rates to be fetched",          // the title is lower-cased in this form
                 "You asked for a button, \u201clook up rates\u201d",  // and kept as written in this one
                 "You asked for a button, \"Look up rates\""};
  // These are copied out before the second call, because that call edits notes in place and shifts
  // what the indexes refer to.
  const Texts kept = {notes[2], notes[3], notes[4]};
  Texts untouched = notes;
  // With no titles nothing can match, so the list must come back unchanged.
  builder::drop_button_and_fetch_notes(untouched, Texts{});
  EXPECT_EQ(untouched, notes);
  // "Other" matches no note and must not stop the next title from being tried. "Look up rates"
  // then removes the first two notes, one for each form.
  builder::drop_button_and_fetch_notes(notes, Texts{"Other", "Look up rates"});
  EXPECT_EQ(notes, kept);

  // The match is case-sensitive, and a text shorter than the prefix cannot match, so "prefix" and
  // "Prefi" both stay.
  Texts own = {"Prefix and more", "prefix", "Prefi"};
  builder::remove_texts_starting_with(own, "Prefix");
  EXPECT_EQ(own, (Texts{"prefix", "Prefi"}));
}

TEST(NameFilters, MembershipAndMoney) {
  // "paid" is listed twice, first as money and then as text, and the money filter below still
  // keeps it.
  const std::vector<builder::ColumnSpec> columns = {{"price", "number"}, {"qty", "number"},       {"total", "money"},
                                                    {"paid", "money"},   {"hourly_rate", "text"}, {"paid", "text"}};
  struct Case {
    const char* name;
    Texts in;
    void (*filter)(Texts&, std::span<const builder::ColumnSpec>);
    Texts out;
  };
  // Names are judged by whole words between underscores: "unit_price" goes but "prices" stays, and
  // the doubled underscore in "a__rate_" does not hide "rate". "hourly_rate" goes although its
  // column is text. The second filter looks at the column instead, so "price", a number column, is
  // removed there.
  const std::vector<Case> cases = {
      {"money-like",
       {"unit_price", "fee", "hourly_rate", "cost_each", "prices", "costing", "total", "qty", "a__rate_", ""},
       builder::remove_money_like_names,
       {"prices", "costing", "qty", ""}},
      {"money columns only",
       {"total", "paid", "price", "absent", "total"},
       builder::keep_money_column_names,
       {"total", "paid", "total"}},
  };
  for (const Case& c : cases) {
    // The filter works in place and the case is const, so it gets a copy.
    Texts names = c.in;
    c.filter(names, columns);
    EXPECT_EQ(names, c.out) << c.name;
  }
  Texts known = {"price", "none", "total", "weight", "price"};
  // "total" is a real column but is the name passed as the exception, so it goes along with the
  // unknown names. Repeats are not merged: "price" stays twice.
  builder::keep_known_column_names(known, "total", columns);
  EXPECT_EQ(known, (Texts{"price", "price"}));
  Texts nothing_known = {"price"};
  // With no columns no name is known, so the list ends up empty.
  builder::keep_known_column_names(nothing_known, "", {});
  EXPECT_TRUE(nothing_known.empty());

  Texts texts = {"rate", "a", "rate", "b", "Rate", "c"};
  // The match is exact and covers every occurrence: both "rate" entries go and "Rate" stays.
  builder::remove_rate_texts(texts);
  EXPECT_EQ(texts, (Texts{"a", "b", "Rate", "c"}));
  builder::remove_text_from_list(texts, "b");
  EXPECT_EQ(texts, (Texts{"a", "Rate", "c"}));
  builder::remove_texts_in_list(texts, Texts{});
  EXPECT_EQ(texts, (Texts{"a", "Rate", "c"}));
  builder::remove_texts_in_list(texts, Texts{"c", "a"});
  EXPECT_EQ(texts, (Texts{"Rate"}));
}

TEST(NameFilters, DroppedFiguresAndExtending) {
  // A name is removed only if it was a figure before and is in neither given nor results now.
  // "rate" is found in given and "total" in results, "hours" in neither, so both its entries go.
  // "notes" was never a figure and stays.
  builder::WorkingsSheet after;
  after.given = {{"rate", "Rate", "", std::nullopt}};
  after.results = {{"total", "Total", "", "=rate*2", std::nullopt}};
  Texts names = {"rate", "hours", "total", "notes", "hours"};
  builder::remove_dropped_figure_names(names, Texts{"rate", "hours", "total"}, after);
  EXPECT_EQ(names, (Texts{"rate", "total", "notes"}));

  Texts texts = {"a"};
  Texts more = {"b", "skip", "c", "skip"};
  // The second list is handed over with std::move, so it is not read again after this call. Both
  // "skip" entries are left out, not just the first.
  builder::extend_texts_except(texts, std::move(more), "skip");
  EXPECT_EQ(texts, (Texts{"a", "b", "c"}));
}

}  // namespace

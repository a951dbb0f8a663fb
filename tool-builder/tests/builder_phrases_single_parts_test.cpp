// One chosen piece looked at once more, the row-flag test, plain part names,
// library pieces and fitted groups, letter lines and sizes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/letter_lines.hpp"
#include "quorvel/builder/phrases/library_pieces.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace {

namespace builder = quorvel::builder;
namespace library = quorvel::library;
using Value = quorvel::core::json::Value;
using Kind = builder::SinglePartOutcome::Kind;

// Checks what becomes of a piece after it has been chosen: whether it is kept, replaced by a print
// button or dropped with or without a note, and how a library group is opened into its pieces and
// then trimmed and retitled from an answer. The plain names, the lines of a letter and the sizes
// read from text are checked beside it. The builder here fills in a span and a column on purpose,
// so that a test can see whether the code under test clears or carries them.
library::Piece piece(std::string kind, std::string title = "T") {
  library::Piece p;
  p.kind = std::move(kind);
  p.title = std::move(title);
  p.span = library::Span{4, 2};
  p.of = "amount";
  return p;
}

// Passes the request twice, as the single ask and, padded with spaces, as the wider text that is
// searched for phrases.
builder::SinglePartOutcome outcome(std::string_view request, std::vector<library::Piece> pieces) {
  return builder::print_or_note_for_single_part(request, " " + std::string(request) + " ", pieces);
}

TEST(PrintOrNoteForSinglePart, Outcomes) {
  // The second look applies to exactly one piece; with two or none, the print words change
  // nothing.
  EXPECT_EQ(outcome("print it", {piece("viz.metric"), piece("viz.bar")}).kind, Kind::Keep);
  EXPECT_EQ(outcome("print it", {}).kind, Kind::Keep);
  // The chosen metric gives way to a print button, which must not inherit its column or span. The
  // same words leave a data.grid in place, so the outcome depends on the chosen kind as well as on
  // the request.
  const auto replaced = outcome("download the totals as a pdf", {piece("viz.metric")});
  ASSERT_EQ(replaced.kind, Kind::Replace);
  EXPECT_EQ(replaced.piece.kind, "action.export");
  EXPECT_EQ(replaced.piece.title, "Print or save");
  EXPECT_EQ(replaced.piece.shows, "none");
  EXPECT_EQ(replaced.piece.of, "");
  EXPECT_FALSE(replaced.piece.span);
  EXPECT_EQ(outcome("download the totals as a pdf", {piece("data.grid")}).kind, Kind::Keep);
  EXPECT_EQ(outcome("export it", {piece("text.callout")}).kind, Kind::Replace);
  EXPECT_EQ(outcome("export it", {piece("viz.bar")}).kind, Kind::Keep);

  // Reminders and row flags put nothing on the page and leave the note empty, unlike the report
  // below, which explains itself.
  const auto reminder = outcome("remind me when the rent is due", {piece("text.callout")});
  EXPECT_EQ(reminder.kind, Kind::PlaceNothing);
  EXPECT_EQ(reminder.note, std::nullopt);
  const auto flagged = outcome("flag the ones that run out", {piece("layout.card")});
  EXPECT_EQ(flagged.kind, Kind::PlaceNothing);
  EXPECT_EQ(flagged.note, std::nullopt);
  // The quoted request loses its final full stop, since the note adds its own after the closing
  // quote.
  const auto report = outcome("generate a weekly report for my boss.", {piece("layout.card")});
  EXPECT_EQ(report.kind, Kind::PlaceNothing);
  EXPECT_EQ(
      report.note,
      "You asked for \u201Cgenerate a weekly report for my boss\u201D. Quorvel has no part that does that yet, so "
      "nothing was put on the page for it.");
  EXPECT_EQ(outcome("a card with my notes", {piece("layout.card")}).kind, Kind::Keep);

  // A figure no big number works out is not put on the page as another: the
  // request's own note says so, else a note of its own.
  const std::vector<library::Piece> pivot{piece("data.pivot")};
  const std::vector<library::Piece> metric{piece("viz.metric")};
  // The wider text already speaks of the current streak, so no second note is given.
  const auto streak =
      builder::print_or_note_for_single_part("the current streak for each habit", " habits with my current streak ", pivot);
  EXPECT_EQ(streak.kind, Kind::PlaceNothing);
  EXPECT_EQ(streak.note, std::nullopt);
  // The wider text does not mention the median, so the note has to come from here.
  const auto median = builder::print_or_note_for_single_part("the median price", " house sales ", metric);
  EXPECT_EQ(median.kind, Kind::PlaceNothing);
  EXPECT_EQ(median.note, builder::no_part_note("the median price"));
  // A table is kept for the same ask that drops a pivot.
  EXPECT_EQ(outcome("the current streak for each habit", {piece("data.grid")}).kind, Kind::Keep);
}

TEST(NoPartNote, ClippedOnOneLine) {
  // Outer spaces and trailing dots go, and the line break becomes a space, so the quote fits on
  // one line.
  EXPECT_EQ(builder::no_part_note("  plan my\nweek... "),
            "You asked for \u201Cplan my week\u201D. Quorvel has no part that does that yet, so nothing was put on the "
            "page for it.");
  // The quote is cut at 120 characters, with no dots added before the closing mark.
  const std::string note = builder::no_part_note(std::string(200, 'x'));
  EXPECT_NE(note.find("\u201C" + std::string(120, 'x') + "\u201D"), std::string::npos);
}

// Brackets, a question mark and an apostrophe do not hide a phrase, while naming the rows alone,
// as in "my bills", is not enough.
TEST(AsksToFlagRows, Phrases) {
  EXPECT_TRUE(builder::asks_to_flag_rows("show me which bills are overdue"));
  EXPECT_TRUE(builder::asks_to_flag_rows("list the bills (overdue)"));
  EXPECT_TRUE(builder::asks_to_flag_rows("Who hasn't paid?"));
  EXPECT_FALSE(builder::asks_to_flag_rows("a list of my bills"));
}

// The name comes from the table of plain names first, then from the library name in lower case,
// and last from the kind itself.
TEST(PartPlainName, TableLibraryOrKind) {
  EXPECT_EQ(builder::part_plain_name("data.wheel"), "wheel to spin");
  EXPECT_EQ(builder::part_plain_name("no.such_kind"), "no.such_kind");
  const library::Part* grid_free = nullptr;
  // Takes the first named library part outside the grid and map kinds, so the test does not depend
  // on a particular id.
  for (const library::Part& part : library::parts_library().parts)
    if (part.id != "data.grid" && !part.name.empty() && !part.id.starts_with("data.map")) {
      grid_free = &part;
      break;
    }
  // Has to stop the test on failure because the pointer is dereferenced below.
  ASSERT_TRUE(grid_free);
  bool in_table = false;
  for (const auto& [kind, name] : builder::kPlainNames) in_table = in_table || kind == grid_free->id;
  // A part listed in the table takes its name from there, so the lower-case library name is
  // expected just for the others.
  if (!in_table) {
    EXPECT_EQ(builder::part_plain_name(grid_free->id), quorvel::core::unicode::to_lower(grid_free->name));
  }
}

TEST(PiecesOfLibraryPart, GroupsGiveTheirPieces) {
  const library::Piece chosen = piece("no.such_kind");
  // An unknown kind comes back as the chosen piece itself, with its column kept and its span
  // dropped.
  const auto alone = builder::pieces_of_library_part("no.such_kind", chosen);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].kind, "no.such_kind");
  EXPECT_FALSE(alone[0].span);
  EXPECT_EQ(alone[0].of, "amount");
  for (const library::Part& part : library::parts_library().parts) {
    // Skips visuals, controls and parts without members; the first group that remains is checked
    // and the loop ends.
    if (part.level == "visual" || part.level == "control" || part.parts.empty()) continue;
    const auto pieces = builder::pieces_of_library_part(part.id, chosen);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(pieces.size(), part.parts.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].kind, part.parts[i].kind);
      // The chosen piece's column is not handed down to the group's members, whose spans come from
      // the library.
      EXPECT_EQ(pieces[i].of, "");
      EXPECT_EQ(pieces[i].span, part.parts[i].span);
    }
    break;
  }
}

TEST(ParseFittedGroup, KeptAndRetitledPieces) {
  const std::vector<library::Piece> pieces{piece("a", "A"), piece("b", "B"), piece("c", "C")};
  const auto read = [&](std::string_view answer) {
    // Named so that begin and end below belong to the same array.
    const Value entries = quorvel::core::json::parse(answer).value();
    return builder::parse_fitted_group(pieces, std::vector<Value>(entries.begin(), entries.end()));
  };
  // Entries pair with pieces by position. A is dropped by a real false; the string "no" is not
  // false, so B stays, and its title loses the spaces, quotes and full stop. An empty title leaves
  // "C" as it was.
  const auto kept = read(R"([{"keep": false}, {"keep": "no", "title": " \"New\". "}, {"title": ""}])");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].title, "New");
  EXPECT_EQ((*kept)[1].title, "C");
  // Two entries for three pieces cannot be paired, so the answer is refused.
  EXPECT_FALSE(read(R"([{}, {}])"));
  // An answer that drops all the pieces is refused instead of giving an empty group.
  EXPECT_FALSE(read(R"([{"keep": false}, {"keep": false}, {"keep": false}])"));
}

TEST(LetterFieldLines, OneFieldAColumn) {
  // The name stands alone without a label, other columns get one with underscores as spaces, and
  // the photo column is left out.
  EXPECT_EQ(builder::letter_field_lines(std::vector<std::string>{"name", "street_address", "photo"}),
            "{name}\nStreet address: {street_address}");
  // Picture columns are told by their names as written: "Picture" stays.
  EXPECT_EQ(builder::letter_field_lines(std::vector<std::string>{"", "due_date", "Picture", "image_1"}),
            "Due date: {due_date}\nPicture: {Picture}");
  EXPECT_EQ(builder::letter_field_lines(std::vector<std::string>{}), "");
}

TEST(ParseDimensions, TwoNumbersAndAUnit) {
  using builder::Dimensions;
  // The unit may follow either number and is "m" when none is given. The comma after "30cm" is
  // tolerated, but a second number is required, so "3 x wide" gives nothing.
  const struct {
    std::string_view text;
    std::optional<Dimensions> size;
  } cases[] = {{"a shed 3 x 2.4 m", Dimensions{3, 2.4, "m"}},
               {"10ft by 12ft", Dimensions{10, 12, "ft"}},
               {"4 \u00D7 5", Dimensions{4, 5, "m"}},
               {"(30cm, x 40)", Dimensions{30, 40, "cm"}},
               {"3 x wide", std::nullopt},
               {"a big shed", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(builder::parse_dimensions(c.text), c.size) << c.text;
  }
}

}  // namespace

// The wiring pass's detectors: look-ups, buttons for each thing, right or
// wrong, pull-out jobs, pasted lists, sort labels, marking done, draws,
// hiding rows and rules about wording.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"

namespace {

namespace builder = quorvel::builder;
using Texts = std::vector<std::string>;

// The topic alone is not enough: "prices" counts when today's are wanted, not when a list of them
// is.
TEST(AsksToFetch, LookUpWords) {
  EXPECT_TRUE(builder::asks_to_fetch("look up today's weather"));
  EXPECT_TRUE(builder::asks_to_fetch("get today's prices"));
  // Phones and word processors often put a curly apostrophe in place of the straight one, so both
  // must match.
  EXPECT_TRUE(builder::asks_to_fetch("get today\u2019s prices"));
  EXPECT_FALSE(builder::asks_to_fetch("a list of prices"));
}

// The second argument is the service in use. The result names what was asked for and is not
// covered by it, and is empty when the service covers the topic or no topic was asked about.
TEST(UncoveredLookupTopic, FactsTheServiceDoesNotCover) {
  EXPECT_EQ(builder::uncovered_lookup_topic(" the tide times ", "web.weather"), "tide times");
  EXPECT_EQ(builder::uncovered_lookup_topic(" the tide times ", "web.tides"), std::nullopt);
  // The capital in "web.Movies" makes no difference to the match.
  EXPECT_EQ(builder::uncovered_lookup_topic(" find the cast of a film ", "web.Movies"), std::nullopt);
  // A film's cast has no topic name of its own, so the text falls back to "that".
  EXPECT_EQ(builder::uncovered_lookup_topic(" find the cast of a film ", "web.books"), "that");
  // Tides are covered by this service but the uv index is not, so one covered topic must not end
  // the search.
  EXPECT_EQ(builder::uncovered_lookup_topic(" tides and the uv index ", "web.tide"), "that kind of report");
  EXPECT_EQ(builder::uncovered_lookup_topic(" nothing asked ", "web.weather"), std::nullopt);
}

// The words arrive with their commas already turned into blanks, so a double blank marks where one
// item ends. That is why "coffee  tea" makes two labels and "hot chocolate" stays one. "so that"
// closes the list.
TEST(AsksForButtonPerItem, LabelsFromTheWordsOrTheLists) {
  const Texts none;
  EXPECT_EQ(builder::asks_for_button_per_item(" buttons for coffee  tea and hot chocolate so that i can count them ",
                                              none, none, false),
            (Texts{"Coffee", "Tea", "Hot chocolate"}));
  // One thing is too few for a row of buttons, and the nine in the next case are too many.
  EXPECT_EQ(builder::asks_for_button_per_item(" buttons for the dog ", none, none, false), std::nullopt);
  EXPECT_EQ(builder::asks_for_button_per_item(" buttons for a  b  c  d  e  f  g  h  i ", none, none, false),
            std::nullopt);
  // The long aside between the double blanks is dropped as no label, and the short names on both
  // sides of it are kept.
  EXPECT_EQ(builder::asks_for_button_per_item(" buttons for tea  the one we use every morning  and coffee ", none, none,
                                              false),
            (Texts{"Tea", "Coffee"}));
  // When the words say "each chore" without naming any, the labels come from these names, with
  // underscores turned into blanks and a capital put first. Two names, as in the next case, give
  // no buttons.
  const Texts ticks{"fed_dog", "walked", "watered", "bins"};
  EXPECT_EQ(builder::asks_for_button_per_item(" i want a button for each chore ", none, ticks, true),
            (Texts{"Fed dog", "Walked", "Watered", "Bins"}));
  EXPECT_EQ(builder::asks_for_button_per_item(" i want a button for each chore ", none, Texts{"a", "b"}, true),
            std::nullopt);
  // Names in the second argument are used even though the words ask for nothing, and a leading
  // "The" is dropped.
  EXPECT_EQ(builder::asks_for_button_per_item(" anything ", Texts{"The Cat", "dogs"}, none, true),
            (Texts{"Cat", "Dogs"}));
}

// The pull-out result starts with the lowered title and adds the words after "pull out" when there
// are some.
TEST(WiringDetectors, RightOrWrongPullOutAndPaste) {
  EXPECT_TRUE(builder::asks_to_mark_right_or_wrong(" say whether i knew it "));
  EXPECT_FALSE(builder::asks_to_mark_right_or_wrong(" show the answer "));
  EXPECT_EQ(builder::asks_to_pull_out_items(" pull out the ingredients and the method ", "Recipes"),
            "recipes: the ingredients and the method");
  EXPECT_EQ(builder::asks_to_pull_out_items(" give me it ", "Recipes"), "recipes");
  // A request that asks for nothing still gives the title, so the result cannot be used to tell
  // whether a pull-out was asked for.
  EXPECT_EQ(builder::asks_to_pull_out_items(" nothing ", "Recipes"), "recipes");
  // Pasting alone is not enough; the words must also ask for a row for each line.
  EXPECT_TRUE(builder::asks_to_paste_lines(" paste my notes and make a row for each "));
  EXPECT_FALSE(builder::asks_to_paste_lines(" paste my notes "));
}

// One label is too few and thirteen are too many, and both give no labels at all, not a shortened
// list. In the "yes or no" case "either" is skipped and the part from "and show" on is cut off.
// Labels come back lowered.
TEST(LabelsAfterSortPhrase, LabelsBetweenCommasAndOrs) {
  const struct {
    std::string_view text;
    std::optional<Texts> labels;
  } cases[] = {
      {"put them under red, amber or green", Texts{"red", "amber", "green"}},
      {"put them under red", std::nullopt},
      {"mark each as either yes or no, and show the count", Texts{"yes", "no"}},
      {"labelled as a, b, c, d, e, f, g, h, i, j, k, l, m", std::nullopt},
      {"put them under things I need to buy soon, later", std::nullopt},
      {"tasks sorted into urgent, later or done.", Texts{"urgent", "later", "done"}},
      {"sorted into urgent or later", std::nullopt},  // the phrase needs its leading blank
      {"Sort Each Job Under Urgent, Later Or Done", Texts{"urgent", "later", "done"}},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::labels_after_sort_phrase(c.text), c.labels) << c.text;
}

TEST(WiringDetectors, MarkDoneDrawsHidingAndWording) {
  EXPECT_TRUE(builder::asks_to_mark_done("Done"));
  EXPECT_TRUE(builder::asks_to_mark_done("Back"));
  // Punctuation is not stripped from a short label, so the mark makes this a different text from
  // "Done".
  EXPECT_FALSE(builder::asks_to_mark_done("Done!"));
  // The match is wide: "skipping" counts although the words are about a rope.
  EXPECT_TRUE(builder::asks_to_mark_done("skipping rope counts"));
  EXPECT_TRUE(builder::asks_to_mark_done("Next step, please."));

  const Texts none;
  EXPECT_TRUE(builder::asks_for_draw_or_fixtures("make a lucky draw", none));
  EXPECT_TRUE(builder::asks_for_draw_or_fixtures("who won the fixtures", none));
  // Column names can answer as well as words, but they have to come as a pair. Home and away sides
  // count; a home side beside a score does not.
  EXPECT_TRUE(builder::asks_for_draw_or_fixtures("games", Texts{"team_a", "team_b"}));
  EXPECT_TRUE(builder::asks_for_draw_or_fixtures("games", Texts{"home_team", "away_team"}));
  EXPECT_FALSE(builder::asks_for_draw_or_fixtures("games", Texts{"home_team", "score"}));

  // Gives the name of the column that decides which rows to hide. It takes both a wish to hide and
  // a way of marking: "cross it off" lacks the first and "hide them" lacks the second, so neither
  // gives a name.
  EXPECT_EQ(builder::asks_to_hide_rows(" hide the ones I cross off "), "crossed_off");
  EXPECT_EQ(builder::asks_to_hide_rows(" hide old entries in an archive "), "archived");
  EXPECT_EQ(builder::asks_to_hide_rows(" hide it, put it away "), "set_aside");
  EXPECT_EQ(builder::asks_to_hide_rows(" cross it off "), std::nullopt);
  EXPECT_EQ(builder::asks_to_hide_rows(" hide them "), std::nullopt);

  EXPECT_TRUE(builder::asks_to_avoid_a_word("don't say sorry"));
  EXPECT_FALSE(builder::asks_to_avoid_a_word("Dont say sorry"));  // letter case as given
  // "never mention" here is about what a table shows, not about how something is worded.
  EXPECT_FALSE(builder::asks_to_avoid_a_word("never mention the price in the table"));
  // A limit on length counts as a rule about wording too, although no word is ruled out.
  EXPECT_TRUE(builder::asks_to_avoid_a_word("keep it under 200 words"));
}

}  // namespace

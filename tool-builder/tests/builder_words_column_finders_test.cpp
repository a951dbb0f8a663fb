// Column finders by words and the column role finders.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;
using Found = std::optional<std::string_view>;

TEST(ColumnFinders, ByPieces) {
  // Names are matched by their pieces between underscores: job_type is found through one of its
  // pieces, and it comes before category.
  EXPECT_EQ(b::find_grouping_column(Texts{"name", "job_type", "category"}), Found("job_type"));
  // The last argument is a column already in use. client_name would fit but is skipped, so
  // customer is found.
  EXPECT_EQ(b::find_client_column(Texts{"client_name", "customer"}, {}, "client_name"), Found("customer"));
  EXPECT_EQ(b::find_client_column(Texts{"booked_by", "notes"}, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(b::find_guest_column(Texts{"guest", "driver"}, "guest", {}), Found("driver"));
  // Columns in the last list are taken as well, so with both guest and driver there the search
  // ends empty.
  EXPECT_EQ(b::find_guest_column(Texts{"guest", "driver"}, "x", Texts{"guest", "driver"}), std::nullopt);
  EXPECT_EQ(b::find_money_word_column(Texts{"total_cost", "bill"}, Texts{"total_cost"}), Found("bill"));
  // A piece must be the time word itself: "times" is passed over and start_time is found.
  EXPECT_EQ(b::find_time_named_column(Texts{"times", "start_time"}), Found("start_time"));
  EXPECT_EQ(b::find_other_time_column(Texts{"start_time", "end_time"}, "start_time"), Found("end_time"));
  EXPECT_EQ(b::find_column_word_in_text(Texts{"at_home", "room_number"}, "which rooms"), Found("room_number"));
  // The column that is just "room" is passed over in favour of a later one holding the word, so a
  // list with "room" alone gives nothing.
  EXPECT_EQ(b::find_later_column_by_words(Texts{"room", "room_size"}, Views{"room"}), "room_size");
  EXPECT_EQ(b::find_later_column_by_words(Texts{"room"}, Views{"room"}), std::nullopt);
  EXPECT_EQ(b::find_free_column_by_words(Texts{"guest", "lead_guest"}, Views{"guest"}, Texts{"guest"}), "lead_guest");
  // amount is ruled out as the second argument and paid_by by the list after it, which leaves
  // "who" as the person.
  EXPECT_EQ(b::find_person_column(Texts{"amount", "paid_by", "who"}, "amount", Texts{"paid_by"}, {}, {},
                                  b::kSettlePersonWords),
            "who");
  // The answer can come from the second list: a_b has no piece "by", while due_by does.
  EXPECT_EQ(b::find_column_for_words(Texts{"a_b"}, Texts{"x", "due_by"}, Views{"by"}), "due_by");
}

TEST(ColumnFinders, ByWordsForBookings) {
  const Texts columns{"rooms_booked", "room_name", "staff"};
  const std::vector<b::ListFirstColumn> others{{"courts", "courts"}};
  // rooms_booked comes first and fits, but it is listed as taken, so the search goes on to
  // room_name.
  EXPECT_EQ(b::find_column_by_words(columns, Texts{"rooms_booked"}, b::kResourceWords, others), Found("room_name"));
  // Neither column holds the word "unit". court is still found, because it is the singular of
  // another list's name, courts.
  EXPECT_EQ(b::find_column_by_words(Texts{"name", "court"}, {}, Views{"unit"}, others), Found("court"));
  // The last argument is the index to start from. Starting at 2 skips both room columns and
  // reaches staff; 3 equals the number of columns and gives nothing instead of reading past the
  // end.
  EXPECT_EQ(b::find_column_by_words_after(columns, {}, b::kResourceWords, others, 2), Found("staff"));
  EXPECT_EQ(b::find_column_by_words_after(columns, {}, b::kResourceWords, others, 3), std::nullopt);
}

TEST(ColumnFinders, ByWholeName) {
  EXPECT_EQ(b::find_total_column(Texts{"name", "subtotal"}), Found("subtotal"));
  EXPECT_EQ(b::find_tally_column(Texts{"name", "towels"}), Found("towels"));
  // meal_cost ends in cost, and that column is found. tip is just the opening word of tip_total,
  // which is not enough.
  EXPECT_EQ(b::find_column_like_name(Texts{"cost", "meal"}, "meal_cost"), Found("cost"));
  EXPECT_EQ(b::find_column_like_name(Texts{"tip", "x"}, "tip_total"), std::nullopt);
  EXPECT_EQ(b::find_column_named_in_text(Texts{"due_date"}, "due date soon"), std::nullopt);
  EXPECT_EQ(b::find_column_named_in_text(Texts{"due_date"}, "the due date"), Found("due_date"));
  const std::vector<b::ListFirstColumn> others{{"pets", "pets"}, {"rooms", "room"}};
  const b::ListFirstColumn* found = b::find_column_by_stem(others, "rooms");
  // The result is a pointer that is null when nothing matches, so the test must stop here before
  // reading through it.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->first, "rooms");
  // The word "address" alone fits both columns. "deliver" in the text goes with delivery_address,
  // and that is the one expected.
  EXPECT_EQ(b::find_other_column_named(Texts{"address", "delivery_address"}, 1, "", " deliver it to the address "),
            Found("delivery_address"));
}

TEST(ColumnFinders, TextsNamingColumnsAndLists) {
  // The text is padded with a space at each end so that words can be matched whole. Plurals count,
  // and the words of a name may stand apart, as "deliver" and "address" do. Each word needs a
  // match, so delivery_at fails for want of "at".
  EXPECT_TRUE(b::text_names_column(" the due dates are ", "due_date"));
  EXPECT_TRUE(b::text_names_column(" deliver it to the address ", "delivery_address"));
  EXPECT_FALSE(b::text_names_column(" deliver it ", "delivery_at"));

  const b::BuilderList classes = list("classes", "Classes", {"class_name"});
  EXPECT_TRUE(b::text_shares_list_word("word classes", classes));
  EXPECT_FALSE(b::text_shares_list_word("box", list("box", "Box", {"box"})));
  // An empty title and no columns leave no words to share, and that must not count as a match.
  EXPECT_FALSE(b::text_shares_list_word("anything", list("x", "", {})));

  EXPECT_TRUE(b::has_naming_column(Texts{"title"}, "zzz"));
  EXPECT_TRUE(b::has_naming_column(Texts{"client_names"}, "name"));
  EXPECT_FALSE(b::has_naming_column(Texts{"notes"}, "name"));

  const std::vector<b::ColumnSpec> specs{{"fee", "money"}};
  // pay_rate is not among the specs and counts by its name alone, while fee is listed there as
  // money. prices has neither in its favour.
  EXPECT_TRUE(b::is_money_like_column(specs, "pay_rate"));
  EXPECT_TRUE(b::is_money_like_column(specs, "fee"));
  EXPECT_FALSE(b::is_money_like_column(specs, "prices"));
  EXPECT_TRUE(b::is_end_date_word("checked_out_on"));
  EXPECT_FALSE(b::is_end_date_word("start"));
  // Underscores become spaces and trailing s letters are dropped by spelling alone, so "bus" gives
  // "bu". More than one can go: "sss" ends up empty, so a caller may get an empty name back.
  EXPECT_EQ(b::spaced_singular_name("item_notes"), "item note");
  EXPECT_EQ(b::spaced_singular_name("bus"), "bu");
  EXPECT_EQ(b::spaced_singular_name("sss"), "");
}

TEST(ColumnRoles, PresenceAndDraws) {
  // The "not" outweighs "here", so a column marking absence is not read as one marking presence.
  EXPECT_FALSE(b::is_presence_word("not_here"));
  EXPECT_TRUE(b::is_presence_word("here_today"));
  EXPECT_TRUE(b::is_presence_word("check_in_time"));
  EXPECT_EQ(b::find_absent_column(Texts{"name", "sick_leave"}), "sick_leave");
  EXPECT_EQ(b::find_weight_column(Texts{"name", "raffle_tickets"}), "raffle_tickets");
  EXPECT_EQ(b::find_hide_column(Texts{"hidden", "crossed_off"}, Texts{"hidden"}), "crossed_off");
  EXPECT_EQ(b::find_turn_taken_column(Texts{"had_turn", "hosted"}, "had_turn"), "hosted");
  // A draw ticks this column and unticks it for every row when a round
  // starts again: the turn word must be a word of its own, never a book
  // "returned" or a player "withdrawn".
  EXPECT_EQ(b::find_turn_taken_column(Texts{"returned", "withdrawn", "unchosen", "had_turn"}, ""), "had_turn");
  EXPECT_EQ(b::find_turn_taken_column(Texts{"returned", "withdrawn"}, ""), std::nullopt);

  const Texts ticks{"playing_out", "present_right", "here", "coming"};
  // The column named in the settings is skipped, so with "here" in use the next fit is coming;
  // without one, "here" is found. playing_out and present_right are passed over both times, though
  // each starts with a presence word.
  EXPECT_EQ(b::find_among_ticked_column(ticks, J(R"({"column":"here"})")), "coming");
  EXPECT_EQ(b::find_among_ticked_column(ticks, J(R"({})")), "here");

  // Naming the column is not enough: the text must ask for it to be shared out, as "one goalie on
  // each side" does.
  EXPECT_EQ(b::find_spread_column(Texts{"goalie"}, " make two teams with the goalie "), std::nullopt);
  EXPECT_EQ(b::find_spread_column(Texts{"goalie"}, " one goalie on each side "), "goalie");

  const Texts numbers{"usd_total", "usd_rate", "fx_usd"};
  // usd_total comes first and names the currency but is no rate, so usd_rate is chosen. An empty
  // currency finds nothing, even with rate columns present.
  EXPECT_EQ(b::find_exchange_rate_column(numbers, "usd"), "usd_rate");
  EXPECT_EQ(b::find_exchange_rate_column(Texts{"fx_usd"}, "usd"), "fx_usd");
  EXPECT_EQ(b::find_exchange_rate_column(numbers, ""), std::nullopt);

  // A need is reported together with the column that meets it. need_it has no partner, so the
  // search moves on to needs_car, which pairs with has_car.
  EXPECT_EQ(b::find_need_column(Texts{"need_it", "needs_car"}, Texts{"has_car"}),
            (std::pair<std::string, std::string>{"needs_car", "has_car"}));
  EXPECT_EQ(b::find_need_column(Texts{"needs_car"}, {}), std::nullopt);
  // Words are compared by simple endings, so "lunchs" finds lunch and "ticks" finds ticked. A name
  // as short as "fed" is not found even when the text is exactly that word.
  EXPECT_EQ(b::find_column_word_in_request(Texts{"packed_lunch"}, "two lunchs please"), "packed_lunch");
  EXPECT_EQ(b::find_column_word_in_request(Texts{"is_ticked"}, "ticks"), "is_ticked");
  EXPECT_EQ(b::find_column_word_in_request(Texts{"fed"}, "fed"), std::nullopt);
}

TEST(ColumnRoles, ListTitlesAndKinds) {
  const std::vector<b::CandidateList> lists = {{"chores", {"chore"}, J(R"({"__title":"Chores"})")},
                                               {"guests", {"guest_name"}, J(R"({"__title":"Guests"})")},
                                               {"other", {"x"}, J(R"({"__title":"Zz"})")}};
  // The title that comes first in the text wins, not the first list, so guests beats chores. The
  // position is 4, the space before "guests" in the padded text.
  const auto found = b::match_items_to_list_titles(lists, {}, " the guests then the chores ", std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "guests");
  EXPECT_EQ(found->second, 4U);
  // A match from an earlier call is kept when it stands nearer the start: position 1 beats the 4
  // that guests would give.
  const auto earlier = std::optional(std::pair<std::string, std::size_t>{"kept", 1});
  EXPECT_EQ(b::match_items_to_list_titles(lists, {}, " the guests ", earlier), earlier);
  // A rows-of link's "by" column is not the alias; the next column is.
  const std::vector<b::CandidateList> linked = {{"tasks", {"person", "errand"}, J(R"({})")}};
  const std::vector<b::RowsOfLink> links = {{"tasks", "people", "name", "person"}};
  EXPECT_EQ(b::match_items_to_list_titles(linked, links, " my errands ", std::nullopt)->first, "tasks");
  // Without the link, person is the first column and serves as the alias. The text does not
  // mention it, so errand is not tried and nothing matches.
  EXPECT_EQ(b::match_items_to_list_titles(linked, {}, " my errands ", std::nullopt), std::nullopt);

  // The order of the columns is kept. "t" is in two of the kind lists and the number list wins,
  // while "x" is in none and falls back to text.
  const auto kinds =
      b::columns_by_kind(Texts{"n", "d", "t", "p", "x"}, Texts{"n", "t"}, Texts{"d"}, Texts{"t"}, Texts{"p"});
  EXPECT_EQ(kinds, (std::vector<b::ColumnSpec>{
                       {"n", "number"}, {"d", "date"}, {"t", "number"}, {"p", "photo"}, {"x", "text"}}));
  Texts names{"done_today", "todays", "today_x", "yesterday"};
  b::column_has_today_word(names);
  EXPECT_EQ(names, (Texts{"done_today", "todays", "today_x"}));
}

}  // namespace
}  // namespace words_test

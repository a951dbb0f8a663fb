#include "quorvel/fallback/mini_app.hpp"

#include <algorithm>
#include <iterator>

#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/document_import.hpp"
#include "quorvel/fallback/reading.hpp"
#include "quorvel/fallback/renovation_page.hpp"
#include "quorvel/fallback/trip_plan_page.hpp"
#include "quorvel/fallback/vocabulary.hpp"
#include "rule_clock.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

constexpr std::string_view kCustomTracker = "Custom tracker";
constexpr std::size_t kTitleTailChars = 44;
constexpr std::size_t kSubtitleChars = 120;
// A renovation request shorter than this gets the example itself.
constexpr std::size_t kShortRequestBytes = 80;

// Words of a request about travel, each a word of its own in the forms
// listed or with an "s": "stripe" holds no trip, nor "detour" a tour.
constexpr std::string_view kTripWords[] = {
    "weekend",   "trip",      "itinerary", "itineraries", "travel",  "travelled", "traveled", "travelling",
    "traveling", "traveller", "traveler",  "tour",        "touring", "tourist",   "cruise",   "flight",
    "hotel",     "bangkok",   "europe",    "european"};

// The line starting at `pos` (without its line feed, and without a carriage
// return just before it); `pos` moves past the line feed.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
  if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
  return line;
}

bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || unicode::is_alphabetic(c);
}

// The text before the first line feed, less a carriage return just before it.
std::string_view first_line(std::string_view text) {
  std::size_t pos = 0;
  return next_line(text, pos);
}

bool has_trip_row(const json::Value& rows) {
  if (!rows.is_array()) return false;
  for (const auto& row : rows) {
    if (row.is_object() && row.contains("lat")) return true;
  }
  return false;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Where a title ends in its line: at the first ".", ",", ":", ";", "|" or
// line feed, except a ".", "," or ":" between two digits ("$5,000", "2.5 kg",
// "10:30"). What follows a colon explains the title ("Track my household
// bills: who pays what") and is no part of it.
std::size_t title_end(std::string_view piece) {
  constexpr std::string_view kEnds = ".,:;\n|";
  for (std::size_t at = piece.find_first_of(kEnds); at != std::string_view::npos;
       at = piece.find_first_of(kEnds, at + 1)) {
    const char c = piece[at];
    const bool inside_number = (c == '.' || c == ',' || c == ':') && at > 0 && at + 1 < piece.size() &&
                               is_digit(piece[at - 1]) && is_digit(piece[at + 1]);
    if (!inside_number) return at;
  }
  return piece.size();
}

// At most `max_chars` characters of `text`, cut at the last white space when
// the cut would fall inside a word or a number; a first word longer than the
// whole allowance is cut where the allowance ends.
std::string_view clip_at_word(std::string_view text, std::size_t max_chars) {
  const std::string_view clipped = unicode::clip_chars(text, max_chars);
  if (clipped.size() == text.size()) return clipped;
  std::size_t next = clipped.size();
  if (unicode::is_white_space(unicode::decode_at(text, next))) return unicode::trim_end(clipped);
  std::size_t last_blank = std::string_view::npos;
  for (std::size_t pos = 0; pos < clipped.size();) {
    const std::size_t at = pos;
    if (unicode::is_white_space(unicode::decode_at(clipped, pos))) last_blank = at;
  }
  std::string_view words =
      unicode::trim_end(clipped.substr(0, last_blank == std::string_view::npos ? 0 : last_blank));
  if (words.empty()) return clipped;
  // A title cut short ends where a phrase of the words ends, never inside
  // one ("... with the year and what I"): before the last word that joins
  // on another phrase, when what stays before it is still a title.
  constexpr std::string_view kJoints[] = {" with ", " and ", " for ", " of ",   " per ",  " that ",
                                          " which ", " where ", " who ", " when ", " to ",  " in ",
                                          " on ",   " by ",    " from ", " at ",   " plus ", " or "};
  // A last word that joins on what was cut counts as a joint too.
  std::string lower = std::string(words) + " ";
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::size_t joint = std::string_view::npos;
  for (std::string_view j : kJoints) {
    const std::size_t at = lower.rfind(j);
    if (at != std::string::npos && (joint == std::string_view::npos || at > joint)) joint = at;
  }
  // The words kept already end a phrase when the first word cut joins on
  // the next one ("... with the student" of "... with the student and
  // what they owe").
  std::string_view cut = unicode::trim_start(text.substr(words.size()));
  std::string following(cut.substr(0, std::min(cut.find(' '), cut.size())));
  for (char& c : following)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool phrase_ends = std::any_of(std::begin(kJoints), std::end(kJoints),
                                       [&](std::string_view j) { return j.substr(1, j.size() - 2) == following; });
  if (!phrase_ends && joint != std::string_view::npos && 2 * unicode::char_count(words.substr(0, joint)) >= max_chars)
    words = unicode::trim_end(words.substr(0, joint));
  // A title cut short does not end on a word that leads into what was cut
  // ("... appliances with the"): such words go, while any other is left.
  constexpr std::string_view kLeading[] = {"a",   "an", "and", "at",  "by",  "for", "from", "in",  "into", "my",
                                           "of",  "on", "or",  "our", "per", "the", "their", "to", "with", "your",
                                           "its", "each", "every", "all"};
  for (;;) {
    const std::size_t blank = words.find_last_of(' ');
    if (blank == std::string_view::npos) break;
    const std::string last = unicode::to_lower(words.substr(blank + 1));
    if (std::find(std::begin(kLeading), std::end(kLeading), last) == std::end(kLeading)) break;
    words = unicode::trim_end(words.substr(0, blank));
  }
  return words;
}

// What a request gives an expense tracker of its own: the rows it holds (or
// the one amount it names) and the budget it names (0 for none).
struct TrackerFigures {
  json::Value rows = json::Value::array();
  double budget = 0.0;
};

TrackerFigures tracker_figures(std::string_view prompt) {
  TrackerFigures figures;
  figures.budget = budget_amount_in(unicode::to_lower(prompt)).value_or(0.0);
  json::Value rows = import_document_by_rule(prompt);
  if (rows.is_array()) figures.rows = std::move(rows);
  if (figures.rows.empty()) {
    const json::Value reading = parse_new_input(prompt);
    const auto amount = reading.find("amount");
    // The budget's own figure is nothing spent ("budget $20,000").
    if (amount != reading.end() && amount->is_number() && amount->get<double>() > 0 &&
        amount->get<double>() != figures.budget) {
      figures.rows.push_back({{"id", "rec-1"},
                              {"vendor", reading.value("vendor", json::Value(""))},
                              {"category", reading.value("category", json::Value(""))},
                              {"amount", *amount},
                              {"date", detail::date_today()},
                              {"notes", std::string(first_line(prompt))}});
    }
  }
  return figures;
}

}  // namespace

// An example page made for a person's request is described by the
// request's words (its first line), never by the example's own
// description; a request with no words keeps the example's.
core::SynthesizedMiniApp described_by_request(core::SynthesizedMiniApp app, std::string_view prompt) {
  const std::string_view line = unicode::trim(first_line(prompt));
  if (!line.empty()) app.description = std::string(unicode::clip_chars(line, kSubtitleChars));
  return app;
}

core::SynthesizedMiniApp fallback_mini_app(const core::MiniAppRequest& request) {
  const std::string words = builder::normalised_words(request.title + " " + request.prompt);
  if (has_trip_row(import_document_by_rule(request.prompt)) || builder::text_mentions_any_phrase(words, kTripWords))
    return described_by_request(itinerary_page(request.title, request.prompt), request.prompt);
  // The example, with its sample rows and budget, only for a request that
  // names no figure of its own: amounts or a budget the person wrote are
  // kept in a tracker of theirs, never put aside for the example's.
  if (builder::text_mentions_phrase(words, "renovation") && request.prompt.size() < kShortRequestBytes) {
    const TrackerFigures figures = tracker_figures(request.prompt);
    if (figures.rows.empty() && figures.budget == 0.0)
      return described_by_request(renovation_tracker_page(request.title), request.prompt);
  }
  return fallback_expense_tracker(request.title, request.prompt);
}

core::SynthesizedMiniApp fallback_expense_tracker(std::string_view title, std::string_view prompt) {
  const std::string_view trimmed = unicode::trim(title);
  const std::string name = trimmed.empty() ? custom_tracker_title(prompt) : std::string(trimmed);
  const std::string_view line = first_line(prompt);

  TrackerFigures figures = tracker_figures(prompt);

  std::string_view subtitle = unicode::trim(line);
  if (subtitle.empty()) subtitle = "A tool you built.";
  subtitle = unicode::clip_chars(subtitle, kSubtitleChars);

  core::SynthesizedMiniApp app = renovation_tracker_page(name);
  app.description = std::string(subtitle);
  app.data = {{"project_name", name}, {"subtitle", app.description}, {"budget_total", figures.budget},
              {"show_tax", true},     {"tax_rate_pct", 10},          {"expenses", std::move(figures.rows)}};
  return app;
}

core::SynthesizedMiniApp example_itinerary_page(std::string_view title) {
  return itinerary_page(title, "");
}

std::string custom_tracker_title(std::string_view prompt) {
  std::string_view line;
  bool found = false;
  for (std::size_t pos = 0; pos <= prompt.size();) {
    line = unicode::trim(next_line(prompt, pos));
    if (!line.empty()) {
      found = true;
      break;
    }
  }
  if (!found) return std::string(kCustomTracker);

  // From the first letter on; digits, dashes and bullets before it go.
  std::size_t start = line.size();
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    if (is_letter(unicode::decode_at(line, pos))) {
      start = at;
      break;
    }
  }
  std::string_view piece = line.substr(start);
  piece = unicode::trim(piece.substr(0, title_end(piece)));
  if (piece.empty()) return std::string(kCustomTracker);

  std::size_t pos = 0;
  unicode::decode_at(piece, pos);
  std::string title = unicode::to_upper(piece.substr(0, pos));
  title += clip_at_word(piece.substr(pos), kTitleTailChars);
  return title;
}

std::string rule_title_from_request(std::string_view request_text) {
  return custom_tracker_title(request_text);
}

}  // namespace quorvel::fallback

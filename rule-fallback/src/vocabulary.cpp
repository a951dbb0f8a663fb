#include "quorvel/fallback/vocabulary.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "decimal_text.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::fallback {

namespace {

struct ThemeRow {
  std::string_view id;
  std::string_view name;
  std::string_view canvas_bg;
  std::string_view card_bg;
  std::string_view text_color;
  std::string_view muted_color;
  std::string_view accent_color;
  std::string_view border_color;
  std::string_view font_family;
  std::string_view border_radius;
};

// The first row is the default theme; it is listed so the table is whole,
// but theme_by_id answers it through core::default_app_theme.
constexpr std::array<ThemeRow, 12> kThemes{{
    {"clean-daylight", "Clean Daylight", "#F8FAFC", "#FFFFFF", "#0F172A", "#64748B", "#2563EB", "#E2E8F0",
     "Inter, system-ui, sans-serif", "10px"},
    {"ocean-expedition", "Ocean expedition", "#0B1528", "#132238", "#F0F9FF", "#7DD3FC", "#0EA5E9", "#1E3A5F",
     "Figtree, system-ui, sans-serif", "12px"},
    {"emerald-ledger", "Emerald ledger", "#F0FDF4", "#FFFFFF", "#064E3B", "#047857", "#10B981", "#A7F3D0",
     "Figtree, system-ui, sans-serif", "10px"},
    {"warm-paper", "Warm sand & paper", "#FAF6F0", "#FFFDF9", "#2C221E", "#78665E", "#D97706", "#E6DCD2",
     "Georgia, serif", "8px"},
    {"midnight-indigo", "Midnight indigo", "#0F1026", "#191B3D", "#EEF2FF", "#A5B4FC", "#6366F1", "#2E3266",
     "Figtree, system-ui, sans-serif", "12px"},
    {"botanical-sage", "Botanical sage", "#F4F7F4", "#FFFFFF", "#1E2D24", "#526B5C", "#3B7A57", "#D5E2D9",
     "Figtree, system-ui, sans-serif", "10px"},
    {"terracotta-craft", "Terracotta studio", "#FDF8F5", "#FFFFFF", "#3B1F16", "#8C5846", "#C2410C", "#F2DACE",
     "Figtree, system-ui, sans-serif", "12px"},
    {"nordic-frost", "Nordic frost", "#ECEFF4", "#F8FAFC", "#2E3440", "#4C566A", "#5E81AC", "#D8DEE9",
     "Inter, system-ui, sans-serif", "8px"},
    {"solarized-amber", "Solarized amber", "#FDF6E3", "#EEE8D5", "#073642", "#586E75", "#B58900", "#D3CBB7",
     "Cascadia Mono, monospace", "6px"},
    {"monochrome-ink", "Monochrome editorial", "#FFFFFF", "#FAFAFA", "#111111", "#666666", "#111111", "#E5E5E5",
     "Georgia, serif", "4px"},
    {"crimson-executive", "Crimson executive", "#FAF7F7", "#FFFFFF", "#1F1215", "#73545B", "#BE123C", "#EAD5D9",
     "Figtree, system-ui, sans-serif", "10px"},
    {"cyber-graphite", "Cyber graphite", "#090D16", "#111827", "#F9FAFB", "#9CA3AF", "#14B8A6", "#1F2937",
     "Inter, system-ui, sans-serif", "10px"},
}};

// Word lists are padded with empty entries, which are never tested.
struct WordGroup {
  std::array<std::string_view, 4> words;
  std::string_view theme_id;
};

// Tested in this order, and the words of a group in theirs: the first word
// found decides, so "blue and green" is emerald.
constexpr std::array<WordGroup, 12> kWordGroups{{
  {{"ocean", "navy", "cyan", "marine"}, "ocean-expedition"},
  {{"emerald", "green"}, "emerald-ledger"},
  {{"warm", "paper", "sand", "cream"}, "warm-paper"},
  {{"indigo", "purple", "violet", "midnight"}, "midnight-indigo"},
  {{"sage", "botanical", "forest"}, "botanical-sage"},
  {{"terracotta", "clay", "rust"}, "terracotta-craft"},
  {{"nordic", "frost", "ice"}, "nordic-frost"},
  {{"solarized", "amber"}, "solarized-amber"},
  {{"monochrome", "editorial", "minimal"}, "monochrome-ink"},
  {{"crimson", "ruby", "burgundy"}, "crimson-executive"},
  {{"cyber", "graphite", "teal"}, "cyber-graphite"},
  {{"light", "daylight", "blue"}, "clean-daylight"},
}};

struct PlaceRow {
  std::array<std::string_view, 8> keywords;
  KnownPlace place;
};

// Tested in this order: an earlier row wins, so "vatican" beats "rome",
// "versailles" beats "paris" and "sorrento" beats "napoli".
constexpr std::array<PlaceRow, 32> kPlaces{{
  {{"bangkok", "suvarnabhumi", "sukhumvit", "akyra"}, {"Asia/Bangkok", 13.743, 100.555, "Thailand"}},
  {{"istanbul", "sirkeci", "topkapi", "hagia sophia", "galata", "kadikoy", "kadıköy", "bosphorus"},
   {"Europe/Istanbul", 41.0122, 28.976, "Türkiye"}},
  {{"ravenna"}, {"Europe/Rome", 44.4184, 12.2035, "Italy"}},
  {{"dubrovnik", "pile gate", "stradun"}, {"Europe/Zagreb", 42.641, 18.108, "Croatia"}},
  {{"kotor", "montenegro", "perast"}, {"Europe/Podgorica", 42.4247, 18.7712, "Montenegro"}},
  {{"corfu", "spianada", "liston"}, {"Europe/Athens", 39.6243, 19.9217, "Greece"}},
  {{"olympia", "katakolon"}, {"Europe/Athens", 37.638, 21.63, "Greece"}},
  {{"messina", "sicily", "taormina"}, {"Europe/Rome", 38.1938, 15.554, "Italy"}},
  {{"salerno", "lungomare"}, {"Europe/Rome", 40.678, 14.759, "Italy"}},
  {{"sorrento", "capri", "positano", "amalfi", "pompeii", "pompei"}, {"Europe/Rome", 40.6263, 14.3758, "Italy"}},
  {{"vatican", "sistine"}, {"Europe/Rome", 41.9022, 12.4539, "Vatican City"}},
  {{"rome", "trastevere", "colosseum", "trevi", "napoli"}, {"Europe/Rome", 41.8902, 12.4922, "Italy"}},
  {{"pisa", "tuscany", "chianti"}, {"Europe/Rome", 43.723, 10.3966, "Italy"}},
  {{"florence", "duomo", "ponte vecchio", "uffizi"}, {"Europe/Rome", 43.7696, 11.2558, "Italy"}},
  {{"sirmione", "italian lakes", "garda"}, {"Europe/Rome", 45.4969, 10.6052, "Italy"}},
  {{"venice", "rialto", "murano", "burano", "grand canal"}, {"Europe/Rome", 45.4342, 12.3388, "Italy"}},
  {{"innsbruck", "innsbruk", "brenner", "golden roof"}, {"Europe/Vienna", 47.2692, 11.4041, "Austria"}},
  {{"vaduz", "liechtenstein", "leichtenstein"}, {"Europe/Vaduz", 47.141, 9.5209, "Liechtenstein"}},
  {{"lucerne", "chapel bridge", "pilatus", "basel"}, {"Europe/Zurich", 47.0502, 8.3093, "Switzerland"}},
  {{"strasbourg", "petite france", "black forest"}, {"Europe/Paris", 48.5818, 7.741, "France"}},
  {{"mannheim", "heidelberg"}, {"Europe/Berlin", 49.4106, 8.7153, "Germany"}},
  {{"koblenz", "coblenz", "loreley", "lorelei", "rudesheim", "rüdesheim", "rhine gorge"},
   {"Europe/Berlin", 50.3644, 7.6061, "Germany"}},
  {{"cochem", "moselle", "mossel", "reichsburg"}, {"Europe/Berlin", 50.1453, 7.1667, "Germany"}},
  {{"cologne", "kölsch", "hohenzollern"}, {"Europe/Berlin", 50.9413, 6.9583, "Germany"}},
  {{"nijmegen", "waal", "market garden"}, {"Europe/Amsterdam", 51.8483, 5.8628, "Netherlands"}},
  {{"amsterdam", "rijksmuseum", "jordaan", "vondelpark"}, {"Europe/Amsterdam", 52.3676, 4.9041, "Netherlands"}},
  {{"reims", "epernay", "champagne"}, {"Europe/Paris", 49.2583, 4.0317, "France"}},
  {{"versailles"}, {"Europe/Paris", 48.8049, 2.1204, "France"}},
  {{"paris", "eiffel", "louvre", "notre dame", "notre-dame", "montmartre", "orsay", "seine"},
   {"Europe/Paris", 48.8584, 2.2945, "France"}},
  {{"singapore", "changi"}, {"Asia/Singapore", 1.3644, 103.9915, "Singapore"}},
  {{"sydney"}, {"Australia/Sydney", -33.8688, 151.2093, "Australia"}},
  {{"melbourne", "melb"}, {"Australia/Melbourne", -37.8136, 144.9631, "Australia"}},
}};

// Rome's time zone with Venice's coordinates: what a trip stop shows when no
// keyword names its place.
constexpr KnownPlace kUnknownPlace{"Europe/Rome", 45.4342, 12.3388, "Destination"};

core::AppTheme theme_of(const ThemeRow& row) {
  core::AppTheme theme;
  theme.id = row.id;
  theme.name = row.name;
  theme.canvas_bg = row.canvas_bg;
  theme.card_bg = row.card_bg;
  theme.text_color = row.text_color;
  theme.muted_color = row.muted_color;
  theme.accent_color = row.accent_color;
  theme.border_color = row.border_color;
  theme.font_family = row.font_family;
  theme.border_radius = row.border_radius;
  return theme;
}

bool holds_word(std::string_view text, std::string_view word) {
  return !word.empty() && text.find(word) != std::string_view::npos;
}

// Words that speak of a tool's look rather than of its rows.
constexpr std::string_view kLookWords[] = {"look",    "looks",   "theme",   "colour",     "colours",
                                           "color",   "colors",  "style",   "background", "palette",
                                           "scheme",  "make it", "turn it", "paint it"};

}  // namespace

core::AppTheme theme_by_id(std::string_view id) {
  for (std::size_t i = 1; i < kThemes.size(); ++i)
    if (kThemes[i].id == id) return theme_of(kThemes[i]);
  return core::default_app_theme();
}

std::optional<core::AppTheme> theme_from_words(std::string_view lower_text) {
  for (const WordGroup& group : kWordGroups)
    for (std::string_view word : group.words)
      if (holds_word(lower_text, word)) return theme_by_id(group.theme_id);
  return std::nullopt;
}

std::optional<core::AppTheme> look_asked_for(std::string_view lower_text) {
  // The look words list each form they mean, so no "s" is added to them:
  // "make its label green" speaks of a part, not of the tool's look.
  constexpr auto exact = builder::PluralS::not_counted;
  const std::string words = builder::normalised_words(lower_text);
  // A theme named by its own name ("nordic frost") is asked for as it stands.
  for (std::size_t i = 1; i < kThemes.size(); ++i) {
    if (builder::text_mentions_phrase(words, kThemes[i].name, exact)) return theme_of(kThemes[i]);
  }
  if (!builder::text_mentions_any_phrase(words, kLookWords, exact)) return std::nullopt;
  for (const WordGroup& group : kWordGroups)
    for (std::string_view word : group.words)
      if (builder::text_mentions_phrase(words, word, exact)) return theme_by_id(group.theme_id);
  return std::nullopt;
}

KnownPlace place_for_words(std::string_view first, std::string_view second, std::string_view third) {
  std::string joined;
  joined.reserve(first.size() + second.size() + third.size() + 2);
  joined.append(first).append(" ").append(second).append(" ").append(third);
  // A keyword counts as words of its own: "chromed" and "Jerome" name no
  // Rome, "Capricorn" no Capri.
  const std::string words = builder::normalised_words(core::unicode::to_lower(joined));
  for (const PlaceRow& row : kPlaces)
    for (std::string_view keyword : row.keywords)
      if (builder::text_mentions_phrase(words, keyword)) return row.place;
  return kUnknownPlace;
}

std::optional<std::string> flight_number_in(std::string_view text) {
  static const core::Regex pattern(R"(\b(TG|TK|QF|SQ|EK|BA|LH|AF|AZ|FR|U2)\s*0?([0-9]{2,4})\b)");
  const auto match = pattern.search(text);
  if (!match) return std::nullopt;
  std::string number((*match)[1].text);
  number.append((*match)[2].text);
  return number;
}

std::optional<double> budget_amount_in(std::string_view text) {
  // Each a word of its own, or with an "s": "unlimited", "limited" and
  // "targeted" name none.
  constexpr std::string_view kBudgetWords[] = {"budget", "budgeted", "limit", "target"};
  if (!builder::text_mentions_any_phrase(builder::normalised_words(text), kBudgetWords)) return std::nullopt;
  static const core::Regex word(R"(\b(?:budget(?:ed|s)?|limits?|targets?)\b)");
  // The figures of the text as the one reader of written values reads
  // amounts ("20k" is 20000, "1,5k" 1500, "1.250,50" 1250.50), a credit or
  // a minus none; when it reads none, the digits of the text ("budget 5",
  // "budget 1.234"), a match of commas alone holding none.
  struct Figure {
    std::size_t begin, end;
    bool money;
    double value;
  };
  std::vector<Figure> figures;
  for (const core::written::Amount& amount : core::written::amounts_in(text))
    if (!(amount.value < 0)) figures.push_back({amount.begin, amount.end, amount.dollar, amount.value});
  if (figures.empty()) {
    static const core::Regex pattern(R"(\$?\s*([0-9,]+(?:\.[0-9]{1,2})?))");
    for (const core::RegexMatch& match : pattern.search_all(text)) {
      const core::RegexGroup& digits = match[1];
      if (digits.text.find_first_not_of(',') == std::string_view::npos) continue;
      const auto value = detail::read_decimal(detail::without_commas(digits.text));
      if (!value) continue;
      figures.push_back({digits.begin, digits.end, match[0].text.starts_with('$'), *value});
    }
  }
  if (figures.empty()) return std::nullopt;
  const auto read = [](const Figure& figure) { return std::optional<double>(figure.value); };
  // The figure that goes with the budget word: on its line, one written as
  // money before a bare one, the nearest to the word; so a year, a count or
  // another line's amount is no budget ("2024 budget of $900", "3 kids,
  // budget $500", a bill on the line above).
  const std::vector<core::RegexMatch> words = word.search_all(text);
  for (const core::RegexMatch& said : words) {
    const std::size_t line_feed = text.rfind('\n', said[0].begin);
    const std::size_t line_begin = line_feed == std::string_view::npos ? 0 : line_feed + 1;
    const std::size_t line_end = std::min(text.find('\n', said[0].end), text.size());
    const Figure* best = nullptr;
    std::size_t best_gap = 0;
    for (const Figure& figure : figures) {
      if (figure.begin < line_begin || figure.end > line_end) continue;
      const std::size_t gap = figure.end <= said[0].begin ? said[0].begin - figure.end : figure.begin - said[0].end;
      const bool better =
          best == nullptr || (figure.money && !best->money) || (figure.money == best->money && gap < best_gap);
      if (better) {
        best = &figure;
        best_gap = gap;
      }
    }
    if (best != nullptr) return read(*best);
  }
  // A budget word on a line of its own: the first figure after it, else the
  // text's first.
  if (!words.empty())
    for (const Figure& figure : figures)
      if (figure.begin >= words.front()[0].end) return read(figure);
  return read(figures.front());
}

}  // namespace quorvel::fallback

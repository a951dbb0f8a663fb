/*
 * Reads the embedded glyph JSON into entries holding a name, its stems and the stems of its search
 * words, then chooses among them. Free text is lowercased, thinned of doing words and stemmed, and
 * the glyph whose name shares the most stems with it wins. A ranking given as positions is turned
 * into options; those positions index the glyph span passed along, so both must follow the same
 * order.
 */
#include "quorvel/library/glyph_list.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "glyphs/glyph_document.hpp"
#include "quorvel/library/collectors.hpp"
#include "quorvel/library/stems.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::library {

namespace {

constexpr std::size_t kOptionWords = 8;

// Words that say what a tool does with its subject, not what the subject is:
// "Track my monthly expenses" is about money, not railways.
constexpr std::array<std::string_view, 12> kDoingWords = {"track",  "tracks", "tracker", "trackers",
                                                          "tracking", "log", "logs",  "logger",
                                                          "logging", "manage", "manager", "managing"};
// Words of money kept track of, which no glyph's name holds: they ask for the
// wallet.
constexpr std::array<std::string_view, 11> kMoneyWords = {"expense", "expenses", "spending", "spend", "cost", "costs",
                                                          "budget",  "budgets",  "bill",     "bills", "finances"};

// The words of `lowered` a picture is looked for with.
std::string picture_words(std::string_view lowered) {
  // The tables hold lowercase words and the match is exact, so the caller lowercases first. "track
  // my monthly expenses" loses its first word and trades its last, giving "my monthly wallet".
  std::string out;
  for (const std::string_view word : alphanumeric_words(lowered)) {
    if (std::find(kDoingWords.begin(), kDoingWords.end(), word) != kDoingWords.end()) continue;
    const bool money = std::find(kMoneyWords.begin(), kMoneyWords.end(), word) != kMoneyWords.end();
    if (!out.empty()) out += ' ';
    out += money ? std::string_view("wallet") : word;
  }
  return out;
}

// Counts the name's stems found in the query, not the query's hits, so a word repeated in the
// query adds nothing.
std::size_t name_matches(const GlyphEntry& glyph, const std::vector<std::string>& query) {
  return static_cast<std::size_t>(std::count_if(glyph.name_stems.begin(), glyph.name_stems.end(), [&](const std::string& s) {
    return std::find(query.begin(), query.end(), s) != query.end();
  }));
}

}  // namespace

// A missing or non-string name rejects the entry, while missing search words just leave word_stems
// empty.
std::optional<GlyphEntry> read_glyph_entry(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto name = item.find("name");
  if (name == item.end() || !name->is_string()) return std::nullopt;
  GlyphEntry entry;
  entry.name = name->get<std::string>();
  entry.name_stems = collect_stems(entry.name, U'-');
  const auto words = item.find("words");
  if (words != item.end()) entry.word_stems = collect_stems_2(core::collect_json_strings(*words));
  return entry;
}

std::vector<GlyphEntry> parse_glyph_list(std::string_view document) {
  std::vector<GlyphEntry> list;
  // With exceptions off, malformed text becomes a discarded value, which is not an object, so the
  // next check returns an empty list.
  const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return list;
  const auto glyphs = parsed.find("glyphs");
  if (glyphs == parsed.end() || !glyphs->is_array()) return list;
  return collect_glyph_entries(*glyphs);
}

std::string_view builtin_glyph_document() { return detail::glyph_document(); }

const std::vector<GlyphEntry>& glyph_list() {
  static const std::vector<GlyphEntry> list = parse_glyph_list(detail::glyph_document());
  return list;
}

std::optional<std::string> best_glyph_for_words(std::string_view text, std::span<const GlyphEntry> glyphs) {
  const std::vector<std::string> query = content_word_stems(picture_words(core::unicode::to_lower(text)));
  if (query.empty()) return std::nullopt;
  const GlyphEntry* best = nullptr;
  std::size_t best_count = 0;
  for (const GlyphEntry& glyph : glyphs) {
    const std::size_t count = name_matches(glyph, query);
    if (count == 0) continue;
    // More matches win, then the name with fewer stems, then alphabetical order, so the order of
    // the list does not matter. If two names match one stem each, a one-stem name beats a two-stem
    // name, having nothing left unmatched.
    const bool better = best == nullptr || count > best_count ||
                        (count == best_count && (glyph.name_stems.size() < best->name_stems.size() ||
                                                 (glyph.name_stems.size() == best->name_stems.size() &&
                                                  glyph.name < best->name)));
    if (better) {
      best = &glyph;
      best_count = count;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->name;
}

std::optional<std::string> best_glyph_for_words(std::string_view text) {
  return best_glyph_for_words(text, glyph_list());
}

std::vector<GlyphOption> options_joined(std::span<const GlyphEntry> glyphs, std::span<const RankedGlyph> ranked,
                                        std::size_t count) {
  std::vector<GlyphOption> options;
  for (const RankedGlyph& rank : ranked.first(std::min(count, ranked.size()))) {
    // A position outside the span is skipped but still uses up one of the count, so fewer options
    // may come back.
    if (rank.position >= glyphs.size()) continue;
    const GlyphEntry& glyph = glyphs[rank.position];
    GlyphOption option{glyph.name, {}};
    // Ten stems give the first eight, joined by seven separators; no stems give an empty string.
    const std::size_t shown = std::min(kOptionWords, glyph.word_stems.size());
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) option.words += ", ";
      option.words += glyph.word_stems[i];
    }
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace quorvel::library

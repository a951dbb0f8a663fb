/*
 * Reads a person's plain-language request and decides, by matching fixed phrases and nearby words,
 * which kind of small tool it describes: a typed-figure calculator, an interval timer, a booking
 * chart, a printed item or work on a picture. Each public function is an independent question that
 * keeps no state between calls, and the ones returning an optional answer with nothing when the
 * request does not fit. The timer and picture questions tidy the text themselves, while the others
 * match what they are given. Phrases are lower case and mostly start with a blank, so those
 * callers must pass lower-case text with a blank at the front and back.
 */
#include "quorvel/builder/phrases/part_asks_decisions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/number_words.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

// Plain substring search, so the blanks inside a phrase do the work of word boundaries. " hire"
// also finds " hired" but not "shire", while " enter " with its closing blank does not find "
// entered". Adding or dropping a blank in a phrase list changes what it matches.
bool has(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

template <class List>
bool has_any(std::string_view text, const List& phrases) {
  return std::any_of(std::begin(phrases), std::end(phrases), [&](std::string_view p) { return has(text, p); });
}
// A braced list written in the call cannot be deduced as the template parameter above, so the
// inline phrase lists further down need this overload.
bool has_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return has(text, p); });
}

// Compares whole words, unlike has(): "cards" is found only if the list holds "cards" itself,
// which is why the word lists spell out plurals and verb forms.
template <class List>
bool is_one_of(std::string_view word, const List& words) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// Splits at Unicode white space, dropping empty pieces, so " a  bc" gives "a" and "bc". The pieces
// are views into the text passed in, which must outlive them; callers keep the string in a named
// local for that reason.
std::vector<std::string_view> split_blank(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (true) {
    const std::size_t at = pos;
    const bool end = pos >= text.size();
    // The end of the text counts as one more blank, so a last word with nothing after it is still
    // pushed before the loop stops. decode_at moves pos past the character, which is why its start
    // was saved in at.
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    const bool blank = end || unicode::is_white_space(c);
    if (!blank && start == std::string_view::npos) start = at;
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return words;
}

// ---- working out typed figures ----------------------------------------------

constexpr auto kTypingPhrases = std::to_array<std::string_view>(
    {" type in", " types in", " typing in", " put in", " puts in", " punch in", " key in", " plug in", " tap in",
     " enter ", " fill in", " i give it", " feed in"});
// Second half of the typing test: a phrase from here has to appear together with one from
// kTypingPhrases. Entries such as " get " are closed by a blank to keep longer words like "
// getting" from counting.
constexpr auto kAnswerPhrases = std::to_array<std::string_view>(
    {" get ",          " gets ",      " tell me",   " tells me",   " be told",      " told how",     " work out",
     " works out",     " worked out", " give me",   " gives me",   " see how many", " see how much", " know how many",
     " know how much", " comes to",   " calculate", " calculates", " i want the ",  " and i want ",  " want it to ",
     " show me",       " shows me",   " it gives",  " have it "});

// ---- interval timers -----------------------------------------------------------

constexpr auto kRoundsWords = std::to_array<std::string_view>({"sets", "reps", "rounds", "circuits", "intervals"});
// Matched as whole words close to a duration's unit word, to tell the rest time from the work
// time.
constexpr auto kRestWords =
    std::to_array<std::string_view>({"rest", "rests", "break", "breaks", "between", "recovery", "off"});
constexpr auto kWarnWords = std::to_array<std::string_view>({"warn", "warns", "warning"});

// Prepares a request for word-by-word reading: lower case, punctuation turned to blanks, and
// hyphens before units opened up. The result is not padded with blanks at its ends, as it is
// mainly split into words afterwards.
std::string interval_text(std::string_view text) {
  std::string out;
  for (char c : unicode::to_lower(text)) {
    // Without this, "rest." or "sets," would fail the whole-word comparisons. Going byte by byte
    // is fine here because the characters sought are ASCII, and those byte values do not occur
    // inside a longer UTF-8 sequence.
    if (c == ',' || c == '.' || c == '(' || c == ')' || c == ':' || c == ';' || c == '\'')
      out.push_back(' ');
    else
      out.push_back(c);
  }
  // "2-minute" becomes "2 minute", putting the number and its unit in separate words; "2-minutes"
  // is covered by the same replacement. Other hyphens stay as they are.
  for (auto [from, to] :
       {std::pair<std::string_view, std::string_view>{"-minute", " minute"}, {"-second", " second"}}) {
    std::size_t at = 0;
    while ((at = out.find(from, at)) != std::string::npos) {
      out.replace(at, from.size(), to);
      // Continues after the replaced text, so the search moves forward and ends.
      at += to.size();
    }
  }
  return out;
}

// The first duration whose unit word stands at most three words from a word
// of the list, other than the one at `skip`.
std::optional<std::size_t> duration_near(const std::vector<std::pair<std::size_t, double>>& durations,
                                         const std::vector<std::string_view>& words,
                                         std::span<const std::string_view> near, std::optional<std::size_t> skip) {
  for (std::size_t d = 0; d < durations.size(); ++d) {
    // Lets a caller rule out a duration that already has a role, so one figure is not used twice.
    if (skip && *skip == d) continue;
    const std::size_t at = durations[d].first;
    // Positions are unsigned, so subtracting 3 near the start of the list would wrap round; the
    // window is cut off at word 0 instead. A unit at word 4 looks at words 1 to 7.
    const std::size_t from = at >= 3 ? at - 3 : 0;
    for (std::size_t i = from; i < words.size() && i <= at + 3; ++i)
      if (is_one_of(words[i], near)) return d;
  }
  return std::nullopt;
}

// ---- booking charts ----------------------------------------------------------------

constexpr auto kBookingAtOnce = std::to_array<std::string_view>(
    {" appointment book", " booking sheet", " bookings sheet", " appointments for the day", " my appointments",
     " book appointments", " book clients", " book my clients", " book a slot", " time slots", " booking slots",
     " book the court", " court bookings", " day planner with"});
// These are too general to settle the matter alone, so a word from kBookingWords is needed too.
// Some carry it themselves: " booking chart" contains " book", whereas " clash" needs it from
// elsewhere in the request. Entries like " who s got it when" match text whose apostrophes have
// become blanks.
constexpr auto kBookingChartPhrases = std::to_array<std::string_view>(
    {" booking chart",     " bookings chart",   " chart of bookings",       " down the side",    " across the top",
     " block out",         " blocked out",      " who has the car",         " who has the ute",  " who has it when",
     " who s got it when", " see what is free", " see what s free",         " which are free",   " availability",
     " booked on which",   " which nights",     " which days it is booked", " double book",      " double-book",
     " same night",        " same day twice",   " on the same day",         " at the same time", " clash"});
// Open-ended stems: " book" covers " booked" and " bookings", and " reserve" covers " reserved".
constexpr auto kBookingWords =
    std::to_array<std::string_view>({" book", " hire", " reserve", " stay", " nights", " rental", " rent out", " lend",
                                     " borrow", " roster", " appointment", " slot"});

// ---- printed things -------------------------------------------------------------

struct NounFamily {
  // Used as the answer of printed_thing_title when a noun, not a letter phrase, decided the
  // matter. Several nouns can share one title, as "badge" and "sticker" both give "Labels".
  std::string_view title;
  std::initializer_list<std::string_view> words;
};

// The table is static because noun_family hands out pointers into it, and because an
// initializer_list only refers to its words. Those arrays live as long as the table does; a family
// assembled from a temporary list elsewhere would be left pointing at nothing.
const std::array<NounFamily, 10>& printed_nouns() {
  static const std::array<NounFamily, 10> families = {{
      {"Ticket", {"ticket", "tickets"}},
      {"Pay slip", {"slip", "slips", "payslip", "payslips"}},
      {"Card", {"card", "cards"}},
      {"Labels", {"badge", "badges", "tag", "tags", "label", "labels", "sticker", "stickers"}},
      {"Voucher", {"voucher", "vouchers", "coupon", "coupons"}},
      {"Certificate", {"certificate", "certificates"}},
      {"Invitation", {"invitation", "invitations", "invite", "invites"}},
      {"Receipt", {"receipt", "receipts"}},
      {"Statement", {"statement", "statements"}},
      {"Notice", {"notice", "notices"}},
  }};
  return families;
}

// Words that, standing directly before a noun, give it another sense: "credit card", "parking
// ticket" or "raffle ticket" is not taken as something to print.
constexpr auto kOtherMeaningWords = std::to_array<std::string_view>(
    {"sim", "flash", "debit", "score", "credit", "memory", "raffle", "playing", "parking", "lottery", "speeding"});
constexpr auto kPrintWords = std::to_array<std::string_view>({"print", "prints", "printed", "printing", "printable"});
// Layout wording that accepts a noun wherever it stands in the request, with no distance limit.
constexpr auto kPerPagePhrases = std::to_array<std::string_view>(
    {" to a page", " to a sheet", " per page", " per sheet", " to the page", " on a page", " on a sheet", " to an a4"});
// Signs that the person wants wording composed or improved. Any one of these makes
// printed_thing_title give no answer, even where a letter phrase also matched.
constexpr auto kWritingJobPhrases =
    std::to_array<std::string_view>({" write me ", " writes me ", " draft ", " drafts ", " help me write ",
                                     " helps me write ", " word it ", " turn my ", " turns my ", " from my notes ",
                                     " polite ", " politer", " sound better", " in better words", " rewrite"});
// One match is enough to pass as a printed thing without a noun being accepted. The title is then
// chosen by a separate chain of checks in printed_thing_title, so a new kind of item added here
// may need a check there, or it is titled "Letter".
constexpr auto kLetterPhrases = std::to_array<std::string_view>({" letter to each",
                                                                 " letter for each",
                                                                 " letters to each",
                                                                 " letters to all",
                                                                 " letter to every",
                                                                 " letter for every",
                                                                 " letter for the ",
                                                                 " form letter",
                                                                 " mail merge",
                                                                 " standard letter",
                                                                 " same letter",
                                                                 " a certificate for",
                                                                 " certificate for each",
                                                                 " print a letter",
                                                                 " print the letter",
                                                                 " reminder letter",
                                                                 " thank you letter",
                                                                 " thank-you letter",
                                                                 " a letter that says",
                                                                 " a letter with their",
                                                                 " a letter with the ",
                                                                 " an invitation for each",
                                                                 " invitation to each",
                                                                 " letter for whichever",
                                                                 " letter for whoever",
                                                                 " letter for who",
                                                                 " a letter for ",
                                                                 " letter to whichever",
                                                                 " letter to whoever",
                                                                 " filled in for",
                                                                 " with their name filled",
                                                                 " with the gaps",
                                                                 " address labels",
                                                                 " sheet of labels",
                                                                 " print labels",
                                                                 " labels for ",
                                                                 " mailing labels",
                                                                 " a label for each",
                                                                 " labels to print",
                                                                 " print the labels",
                                                                 " proper invoice",
                                                                 " make an invoice",
                                                                 " print an invoice",
                                                                 " produce an invoice",
                                                                 " invoice for each",
                                                                 " invoice i can",
                                                                 " invoice to send",
                                                                 " invoice to print",
                                                                 " into an invoice",
                                                                 " an invoice for ",
                                                                 " print a receipt",
                                                                 " receipt for each",
                                                                 " receipt for the",
                                                                 " give them a receipt",
                                                                 " proper receipt",
                                                                 " tax receipt",
                                                                 " a receipt i can",
                                                                 " receipt to print",
                                                                 " a receipt for ",
                                                                 " name tag",
                                                                 " name badge",
                                                                 " tag for each",
                                                                 " tags for ",
                                                                 " gift tags",
                                                                 " seed labels",
                                                                 " plant labels",
                                                                 " pen card",
                                                                 " a card for each",
                                                                 " cards for each",
                                                                 " place cards",
                                                                 " a slip for each",
                                                                 " voucher for each",
                                                                 " ticket for each",
                                                                 " a sign for each",
                                                                 " print one for each",
                                                                 " printed for each",
                                                                 " print out for each",
                                                                 " a certificate",
                                                                 " quote for each",
                                                                 " a quote i can",
                                                                 " statement for each",
                                                                 " print labels",
                                                                 " labels for my",
                                                                 " labels for the",
                                                                 " label each",
                                                                 " print a label",
                                                                 " print the tags",
                                                                 " print tags",
                                                                 " tags to print",
                                                                 " cards to print",
                                                                 " print cards",
                                                                 " print a card",
                                                                 " a card to print",
                                                                 " print them as cards",
                                                                 " print the cards"});
// Looked for straight after "for" or "to", as in "tickets for everyone".
constexpr auto kAllWords = std::to_array<std::string_view>({"all", "each", "every", "everyone", "everybody"});

// Pieces at every character that is not a letter, a digit or "-".
std::vector<std::string_view> hyphenated_words(std::string_view text) {
  // Same scan as split_blank with the test turned round: it collects wanted characters instead of
  // stopping at blanks. These pieces are also views into the caller's text.
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (true) {
    const std::size_t at = pos;
    const bool end = pos >= text.size();
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    // Keeping the hyphen inside a word means "e-ticket" stays whole and does not match "ticket".
    // Other punctuation ends a word, so "tickets," still matches "tickets".
    const bool inside = !end && (unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == U'-');
    if (inside && start == std::string_view::npos) start = at;
    if (!inside && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return words;
}

// Returns null for a word in no family. The pointer stays valid for the life of the program, so
// the caller may hold on to it.
const NounFamily* noun_family(std::string_view word) {
  for (const NounFamily& family : printed_nouns())
    if (is_one_of(word, family.words)) return &family;
  return nullptr;
}

// A noun alone proves little, so it needs one sign of printing or of one-per-person output. The
// signs are tried in turn: a print word within four words either side, a per-page phrase anywhere,
// "for" or "to" plus an all-word after the noun, and last "each" or "every" before it. p must be a
// position in words, and words must come from the same text.
bool noun_accepted(const std::vector<std::string_view>& words, std::size_t p, std::string_view text) {
  const std::size_t from = p >= 4 ? p - 4 : 0;
  for (std::size_t i = from; i < words.size() && i <= p + 4; ++i)
    if (is_one_of(words[i], kPrintWords)) return true;
  if (has_any(text, kPerPagePhrases)) return true;
  // The "for" or "to" may stand one to five words after the noun, with the all-word directly
  // behind it. In "a ticket for each guest" the noun is followed at once by "for each", so it is
  // accepted.
  for (std::size_t i = p + 1; i + 1 < words.size() && i + 1 <= p + 6; ++i)
    if ((words[i] == "for" || words[i] == "to") && is_one_of(words[i + 1], kAllWords)) return true;
  // Covers requests where the print word is too far off for the first test. In "i print on thick
  // paper so each child has a badge", "print" is nine words before "badge", but "each" is four
  // before it, inside the five-word window.
  if (has(text, "print")) {
    for (std::size_t i = p >= 5 ? p - 5 : 0; i < p; ++i)
      if (words[i] == "each" || words[i] == "every") return true;
  }
  return false;
}

// ---- picture work ------------------------------------------------------------------

std::string picture_words(std::string_view words) {
  std::string replaced;
  for (std::size_t pos = 0; pos < words.size();) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(words, pos);
    // The curly apostrophe takes several bytes in UTF-8, so this loop decodes whole characters and
    // copies the others across by their byte range.
    if (c == U'\'' || c == U'\u2019' || c == U',' || c == U'.' || c == U';')
      replaced.push_back(' ');
    else
      replaced.append(words, at, pos - at);
  }
  std::string out = " ";
  for (std::string_view word : split_blank(replaced)) {
    out += word;
    out.push_back(' ');
  }
  return out;
}

}  // namespace

// The word "calculator" settles it alone. Otherwise the request must speak both of putting
// something in and of getting something out: " type in the hours and get the pay " has " type in"
// and " get ".
bool asks_to_type_and_work_out(std::string_view words) {
  if (has(words, " calculator")) return true;
  return has_any(words, kTypingPhrases) && has_any(words, kAnswerPhrases);
}

// Needs a count of rounds and a work time; a missing rest or warning becomes 0 or a default
// instead of a failure. For "8 rounds of 30 seconds work 10 seconds rest", with the figures read
// as numbers, the unit words are at positions 4 and 7 and "rest" at 8. The first window ends at 7
// and misses it, the second reaches it, giving 8 rounds, 30 seconds of work and 10 of rest.
std::optional<IntervalTimer> parse_interval_timer(std::string_view text) {
  const std::string made = interval_text(text);
  const std::vector<std::string_view> words = split_blank(made);
  std::optional<unsigned> count;
  // Starts at 1 because the number is read from the word before. A rounds word without a usable
  // number is passed over, and the search goes on to the next one.
  for (std::size_t i = 1; i < words.size() && !count; ++i) {
    if (!is_one_of(words[i], kRoundsWords)) continue;
    const auto n = number_word_value(words[i - 1]);
    // Whole numbers from 1 to 99 pass, so 0, 2.5 and 100 are refused. Checking the range first
    // also keeps the conversion to unsigned well defined.
    if (n && *n >= 1 && *n <= 99 && *n == std::trunc(*n)) count = static_cast<unsigned>(*n);
  }
  if (!count) return std::nullopt;
  // Each pair holds the position of a unit word and its length in seconds. duration_near treats
  // that position as an index into this same words list, so the list must not be changed or split
  // again in between.
  const std::vector<std::pair<std::size_t, double>> durations = collect_durations_at_units(words, 0);
  if (durations.empty()) return std::nullopt;
  const auto rest = duration_near(durations, words, kRestWords, std::nullopt);
  // Rest is settled first and then skipped here, so a duration near both a rest word and a warning
  // word counts as rest.
  const auto warn = duration_near(durations, words, kWarnWords, rest);
  std::optional<std::size_t> work;
  // The work time is the first duration with no other role. An empty optional compares unequal to
  // any position, so a missing rest or warning rules nothing out.
  for (std::size_t d = 0; d < durations.size() && !work; ++d)
    if (d != rest && d != warn) work = d;
  // Reached when the durations found were all taken as rest or warning; a timer with no work time
  // is not offered.
  if (!work) return std::nullopt;
  IntervalTimer timer;
  timer.count = *count;
  timer.work_seconds = durations[*work].second;
  timer.rest_seconds = rest ? durations[*rest].second : 0.0;
  // A warning asked for with no time of its own gets 10 seconds. This fallback looks for "
  // warning" and not for "warn", which counts only beside a duration.
  timer.warn_seconds = warn ? durations[*warn].second : (has(made, " warning") ? 10.0 : 0.0);
  return timer;
}

bool asks_for_booking_chart(std::string_view words) {
  if (has_any(words, kBookingAtOnce)) return true;
  return has_any(words, kBookingChartPhrases) && has_any(words, kBookingWords);
}

// Collects the evidence first, then applies the refusals, then picks a title. A request passes on
// a letter phrase or on an accepted noun, and wording that points to writing or to an existing
// letter overrides both.
std::optional<std::string> printed_thing_title(std::string_view words) {
  const bool letter = has_any(words, kLetterPhrases);
  const bool writing = has_any(words, kWritingJobPhrases);
  const std::vector<std::string_view> list = hyphenated_words(words);
  const NounFamily* accepted = nullptr;
  // Stops at the first noun that passes; a noun refused for its sense or its surroundings does not
  // end the search, so a later one can still be accepted.
  for (std::size_t p = 0; p < list.size() && accepted == nullptr; ++p) {
    const NounFamily* family = noun_family(list[p]);
    if (family == nullptr) continue;
    if (p > 0 && is_one_of(list[p - 1], kOtherMeaningWords)) continue;
    if (noun_accepted(list, p, words)) accepted = family;
  }
  if (!letter && accepted == nullptr) return std::nullopt;
  // " letter from " and " paste " point to text the person already has, not to something to be
  // printed for others.
  if (writing || has_any(words, {" letters from ", " letter from ", " paste "})) return std::nullopt;
  if (!letter) return std::string(accepted->title);
  // From here a letter phrase matched, and the whole request is searched for the item's name. The
  // order matters when several are named: a request for a certificate and a name badge is titled
  // "Certificate". "Letter" is left for requests that name none of them.
  if (has(words, " certificate")) return "Certificate";
  if (has(words, " invitation")) return "Invitation";
  if (has(words, " invoice")) return "Invoice";
  if (has(words, " receipt")) return "Receipt";
  if (has_any(words, {" label", " tag", " badge"})) return "Labels";
  if (has(words, " card")) return "Card";
  return "Letter";
}

// Gives the kinds of work wanted, in a fixed order, or nothing. A returned list is never empty,
// and several kinds can be present together.
std::optional<std::vector<std::string>> picture_work_from_words(std::string_view words) {
  const std::string text = picture_words(words);
  // Without a picture of some sort nothing else is examined. " plan " and " scan " are closed by a
  // blank so that " plant" or " scanner" does not count, while " photo" is open and takes in "
  // photos".
  if (!has_any(text, {" plan ", " plans ", " photo", " picture", " image", " drawing ", " diagram", " scan ",
                      " screenshot", " blueprint", " homework"}))
    return std::nullopt;
  // Measuring is offered only if the person also speaks of pointing at or tracing the picture. " i
  // click the corners on the plan and it tells me the area " yields "area"; without the click it
  // yields nothing.
  const bool touch = has_any(text, {" click", " press on", " tap on", " trace", " draw round", " go round", " mark out",
                                    " point to", " point at"});
  std::vector<std::string> works;
  if (has_any(text, {" stamp", " a mark for each", " mark for each", " dot for each", " little mark", " different mark",
                     " mark each one", " tick and a cross", " ticks and crosses", " put a dot"}))
    works.emplace_back("stamp");
  if (touch) {
    if (has_any(text, {" area", " square metre", " square meter", " sq m", " how big", " acres", " hectares",
                       " the size of each room"}))
      works.emplace_back("area");
    if (has_any(text, {" how long", " length of", " distance", " how far it is", " measure the", " metres of"}))
      works.emplace_back("length");
    if (has_any(text, {" angle", " degrees", " bends"})) works.emplace_back("angle");
  }
  // Commas are already blanks by now, so "ticks, crosses" is found as " ticks crosses".
  if (has_any(text, {" write on", " draw on", " in red", " circle round", " circles round", " mark it up", " annotate",
                     " scribble", " words in the margin", " ticks crosses"})) {
    // Freehand drawing and written words are always added as a pair.
    works.emplace_back("draw");
    works.emplace_back("words");
  }
  // Placing a sign needs a second hint that it is to be moved, sized or viewed. " what a sign will
  // look like" meets both halves alone, since it contains " look".
  if (has_any(text, {" put their sign on", " put the sign on", " put a sign on", " sign on it", " put their logo",
                     " put the logo", " overlay", " mock up", " what a sign will look like",
                     " what the sign will look like"}) &&
      has_any(text, {" move", " size", " drag", " look"}))
    works.emplace_back("sign");
  if (works.empty()) return std::nullopt;
  return works;
}

// One title for a list that may hold several kinds, so the order of the checks is the order of
// precedence: "stamp" with "area" gives "Plan to measure", and "stamp" with "angle" gives "Mark
// and count". Drawing and words alone, or an empty list, fall through to the last title.
std::string picture_work_title(const std::vector<std::string>& works) {
  const auto holds = [&](std::string_view work) { return is_one_of(work, works); };
  if (holds("area") || holds("length")) return "Plan to measure";
  if (holds("stamp")) return "Mark and count";
  if (holds("angle")) return "Photo to measure";
  if (holds("sign")) return "Photo with the sign on it";
  return "Picture to mark up";
}

}  // namespace quorvel::builder

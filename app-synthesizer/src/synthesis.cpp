// A mini app from a request, with the local model: the plan, the places'
// coordinates, the data of each chunk of the source text, then the page.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "chunk_asks.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/word_phrases.hpp"
#include "quorvel/synthesizer/app_synthesizer.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"
#include "quorvel/synthesizer/text_chunks.hpp"

namespace quorvel::synthesizer {

namespace json = core::json;
namespace unicode = core::unicode;
using core::CoreError;

namespace {

// The plan of step 1.
struct AppBuildPlan {
  // Holds the model's title only until synthesize_mini_app puts a title given in the request over
  // it.
  std::string title;
  std::string description;
  std::string app_concept;
  std::string data_shape_description;
  std::string ui_and_feature_spec;
  // Names as the model wrote them; places_to_send trims, filters and caps them before they are
  // used.
  std::vector<std::string> places_to_geocode;
};

// What one synthesis keeps between its calls.
struct Synthesis {
  // Trimmed; when empty, the plan's own title stays.
  std::string explicit_title;
  std::string request_text;
  // Empty when nothing is attached; the chunks are then cut from request_text.
  std::string document;
  AppBuildPlan plan;
  // Starts as an array so that prompts and data show [] rather than null when no place was looked
  // up.
  json::Value geocoded_locations = json::Value::array();
  // Follows the order of the source, since chunks are asked and merged one after another.
  std::vector<json::Value> items;
  std::vector<json::Value> sections;
  // Must be an object from the start, because merge_chunk writes into it key by key.
  json::Value summary = json::Value::object();
  // The lines of the source whose data the model's answer did not give.
  std::size_t unread_lines = 0;
};

// Gives the first problem found, or nothing when read_plan can take every field it needs. Keys
// that are not asked for are ignored. For example, {"title":"A"} gives "missing field
// `description`", since the keys are tested in the order listed.
std::optional<std::string> plan_field_problem(const json::Value& plan) {
  if (!plan.is_object()) return "invalid type: " + json::describe_value(plan) + ", expected struct AppBuildPlan";
  for (const char* key : {"title", "description", "app_concept", "data_shape_description", "ui_and_feature_spec"}) {
    const auto it = plan.find(key);
    if (it == plan.end()) return "missing field `" + std::string(key) + "`";
    if (!it->is_string()) return "invalid type: " + json::describe_value(*it) + ", expected a string";
  }
  const auto places = plan.find("places_to_geocode");
  if (places == plan.end()) return std::string("missing field `places_to_geocode`");
  if (!places->is_array()) return "invalid type: " + json::describe_value(*places) + ", expected a sequence";
  for (const json::Value& place : *places)
    if (!place.is_string()) return "invalid type: " + json::describe_value(place) + ", expected a string";
  return std::nullopt;
}

// Parses the whole answer, checks its shape, then copies the fields. Both kinds of failure go
// through one lambda, so each error carries the raw answer next to the problem.
core::Result<AppBuildPlan> read_plan(std::string_view answer) {
  const auto failed = [&](std::string_view problem) {
    std::string text = "Failed to parse AppBuildPlan JSON: ";
    text += problem;
    text += " | Raw: ";
    text += answer;
    return core::Result<AppBuildPlan>(std::unexpect, CoreError::inference(std::move(text)));
  };
  // Only outer white space is removed here; unlike the chunk answers, the plan does not go through
  // parse_reply_json.
  auto value = json::parse(unicode::trim(answer));
  if (!value) return failed(value.error().message());
  // Has to come before the copies below, which read each field without testing its presence or
  // type again.
  if (auto problem = plan_field_problem(*value)) return failed(*problem);
  AppBuildPlan plan;
  plan.title = (*value)["title"].get<std::string>();
  plan.description = (*value)["description"].get<std::string>();
  plan.app_concept = (*value)["app_concept"].get<std::string>();
  plan.data_shape_description = (*value)["data_shape_description"].get<std::string>();
  plan.ui_and_feature_spec = (*value)["ui_and_feature_spec"].get<std::string>();
  for (const json::Value& place : (*value)["places_to_geocode"])
    plan.places_to_geocode.push_back(place.get<std::string>());
  return plan;
}

// A value that cannot be written as JSON text appears as "null", so building a prompt does not
// fail on it.
std::string compact(const json::Value& value) {
  return json::to_text(value, json::Style::Compact).value_or("null");
}

// Puts the separator between texts only: no text gives "", and a single text comes back without a
// separator.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Only the sample shrinks with sample_chars. The total length is still that of the whole document,
// so the model can tell that it sees an excerpt. ask_plan calls this again with a smaller count
// when the first request is too long.
std::string plan_user_text(const Synthesis& s, std::size_t sample_chars = kPlanSampleChars) {
  const std::string_view sample = unicode::clip_chars(s.document, sample_chars);
  std::string out = "User Explicit Title: ";
  out += s.explicit_title.empty() ? std::string_view("(auto)") : std::string_view(s.explicit_title);
  out += "\nUser Request:\n";
  out += s.request_text;
  out += "\n\nAttached Document Total Length: ";
  out += std::to_string(unicode::char_count(s.document));
  out += " chars\nAttached Document Sample:\n";
  out += sample.empty() ? std::string_view("(No separate document attached)") : sample;
  return out;
}

// The places worth a coordinates request: trimmed, two bytes or more, the
// first 45.
std::vector<std::string> places_to_send(const std::vector<std::string>& places) {
  std::vector<std::string> out;
  for (const std::string& place : places) {
    const std::string_view trimmed = unicode::trim(place);
    // The size is in bytes: "A" is dropped, while a single "é" in UTF-8 has two bytes and passes.
    if (trimmed.size() < 2) continue;
    out.emplace_back(trimmed);
    // Tested after the append, so names that were skipped do not use up the limit. Repeated names
    // do, as they are not merged.
    if (out.size() == kMaxGeocodedPlaces) break;
  }
  return out;
}

// The coordinates answer's "locations", unchanged; [] for anything else.
json::Value locations_of(const core::Result<std::string>& answer) {
  // A failed request counts as "no locations" and not as an error, so the synthesis goes on
  // without coordinates.
  if (!answer) return json::Value::array();
  auto value = json::parse(unicode::trim(*answer));
  if (!value || !value->is_object()) return json::Value::array();
  const auto it = value->find("locations");
  if (it == value->end()) return json::Value::array();
  // The type is not checked here, which is why place_items tests for an array itself.
  return *it;
}

// The extraction request's user text before its chunk.
std::string chunk_lead(const Synthesis& s, std::size_t n, std::size_t count) {
  std::string out = "Application Title: ";
  out += s.plan.title;
  out += "\nArchitect's Data Shape Specification:\n";
  out += s.plan.data_shape_description;
  out += "\n\nGeocoded Locations Available:\n";
  // The full list is repeated in the lead of every chunk, so a long list makes each extraction
  // request longer.
  out += compact(s.geocoded_locations);
  out += "\n\nRaw Input Chunk (";
  out += std::to_string(n);
  out += '/';
  out += std::to_string(count);
  out += "):\n";
  return out;
}

// Takes two shapes of answer: a bare array, whose entries are all items, or an object with
// "items", "sections" and "summary". A value of another kind adds nothing. Entries are appended as
// they are, without a search for duplicates.
void merge_chunk(Synthesis& s, const json::Value& value) {
  if (value.is_array()) {
    for (const json::Value& item : value) s.items.push_back(item);
    return;
  }
  if (!value.is_object()) return;
  // Each part is looked up and tested alone, so a missing or wrongly typed "items" does not cost
  // the sections or the summary.
  if (const auto items = value.find("items"); items != value.end() && items->is_array())
    for (const json::Value& item : *items) s.items.push_back(item);
  if (const auto sections = value.find("sections"); sections != value.end() && sections->is_array())
    for (const json::Value& section : *sections) s.sections.push_back(section);
  // Later chunks win key by key: {"total":5,"days":2} followed by {"total":7} leaves total 7 and
  // days 2.
  if (const auto summary = value.find("summary"); summary != value.end() && summary->is_object())
    for (const auto& [key, entry] : summary->items()) s.summary[key] = entry;
}

// Items without both coordinates take them (and the time zone) from the
// first location whose name they mention, as words of their own: "Romeo"
// and "Chromecast" name no Rome.
void place_items(std::vector<json::Value>& items, const json::Value& locations) {
  if (!locations.is_array()) return;
  for (json::Value& item : items) {
    // An item with just one of the two coordinates is still filled, and a match may then replace
    // the one it had, so that both come from the same location.
    if (!item.is_object() || (item.contains("lat") && item.contains("lng"))) continue;
    // The search runs over the item's whole JSON text, so a place counts in whichever field it
    // stands, nested ones and key names included.
    auto text = json::to_text(item, json::Style::Compact);
    if (!text) continue;
    // Prepared once per item, outside the loop over the locations. Both sides are lowered, so
    // letter case does not matter.
    const std::string item_words = core::words::normalised_words(unicode::to_lower(*text));
    for (const json::Value& location : locations) {
      if (!location.is_object()) continue;
      const auto name = location.find("name");
      if (name == location.end() || !name->is_string()) continue;
      const std::string lowered = unicode::to_lower(name->get_ref<const std::string&>());
      // Names of one or two bytes are passed over because they would match ordinary short words:
      // "LA" is skipped, "Rio" is tried.
      if (lowered.size() <= 2 ||
          !core::words::text_mentions_phrase(item_words, lowered, core::words::PluralS::not_counted))
        continue;
      // Copies just the keys the location has; an absent "tz" leaves the item's own time zone in
      // place.
      for (const char* key : {"lat", "lng", "tz"})
        if (const auto value = location.find(key); value != location.end()) item[key] = *value;
      // The order of the locations decides: with Paris listed before Rome, an item that mentions
      // both gets the coordinates of Paris.
      break;
    }
  }
}

// Builds the data the finished page carries. Call it after place_items, because it copies the
// items as they are at that moment.
json::Value data_object(const Synthesis& s) {
  const json::Value items(s.items);
  json::Value data = json::Value::object();
  data["title"] = s.plan.title;
  data["description"] = s.plan.description;
  data["app_concept"] = s.plan.app_concept;
  data["items"] = items;
  data["sections"] = json::Value(s.sections);
  data["geocoded_locations"] = s.geocoded_locations;
  data["summary"] = s.summary;
  // The same list again under two more names, so a page that reads any of the three finds all
  // items.
  data["activities"] = items;
  data["expenses"] = items;
  return data;
}

// How many items and sections the page's sample shows.
struct SampleSize {
  // These defaults shape the first page request, and ask_page counts down from them when it has to
  // shorten.
  std::size_t items = 4;
  std::size_t sections = 3;
};

// Shows the model the shape of the data with a few entries, while total_items_count gives the real
// number. Only items and sections follow the size; locations and summary are always included
// whole, so the sample has a length below which it cannot shrink.
json::Value sample_object(const Synthesis& s, SampleSize size) {
  json::Value sample = json::Value::object();
  sample["title"] = s.plan.title;
  sample["description"] = s.plan.description;
  sample["total_items_count"] = static_cast<std::uint64_t>(s.items.size());
  json::Value first_items = json::Value::array();
  for (std::size_t i = 0; i < s.items.size() && i < size.items; ++i) first_items.push_back(s.items[i]);
  // The key keeps its name when fewer than four items are shown.
  sample["sample_items_first_4"] = std::move(first_items);
  json::Value first_sections = json::Value::array();
  for (std::size_t i = 0; i < s.sections.size() && i < size.sections; ++i) first_sections.push_back(s.sections[i]);
  sample["sample_sections"] = std::move(first_sections);
  sample["geocoded_locations"] = s.geocoded_locations;
  sample["summary"] = s.summary;
  return sample;
}

std::string sample_text(const Synthesis& s, SampleSize size) {
  return json::to_text(sample_object(s, size), json::Style::Pretty).value_or("{}");
}

std::string page_user_text(const Synthesis& s, SampleSize size = {}) {
  std::string out = "User Request:\n";
  out += s.request_text;
  out += "\n\nApplication Plan:\n- Title: ";
  out += s.plan.title;
  out += "\n- Concept: ";
  out += s.plan.app_concept;
  out += "\n- UI & Feature Spec: ";
  out += s.plan.ui_and_feature_spec;
  out += "\n\nRuntime `window.__APP_DATA__` Structure & Sample (Total items in `window.__APP_DATA__.items`: ";
  out += std::to_string(s.items.size());
  out += "):\n";
  // Must be the same text that ask_page measures through sample_text, or its calculation of what
  // fits would be off.
  out += sample_text(s, size);
  out += "\n\nWrite the complete `<!DOCTYPE html>...</html>` application now.";
  return out;
}

// Serves both as the answer's limit and as the room left for it when ask_plan works out a shorter
// sample, so the two cannot drift apart.
constexpr std::uint32_t kPlanTokens = 1536;

// Takes the text by reference and suspends while the model answers, so the caller must keep the
// text alive until the await ends; ask_plan holds it in a local.
boost::asio::awaitable<core::Result<std::string>> ask_plan_with(ModelChat& model, std::string_view base_url,
                                                                const std::string& plan_text) {
  const std::optional<AnswerFormat> plan_format =
      AnswerFormat{"app_build_plan", app_build_plan_schema()};
  auto call = model.stream_chat(base_url, "worker:1_plan",
                                             "Step 1/3: Architecting bespoke application & analyzing input",
                                             kPlanPrompt, plan_text, plan_format, kPlanTokens, 0.15f);
  auto answer = co_await std::move(call);
  co_return answer;
}

// The plan's answer. A request too long for the model's context is asked
// once more with a shorter sample of the document, when that makes it fit;
// the request's own words are never shortened.
boost::asio::awaitable<core::Result<std::string>> ask_plan(ModelChat& model, std::string_view base_url,
                                                           const Synthesis& s) {
  const std::string plan_text = plan_user_text(s);
  auto first_task = ask_plan_with(model, base_url, plan_text);
  core::Result<std::string> answer = co_await std::move(first_task);
  if (answer) co_return answer;
  const auto overflow = core::context_overflow_of(answer.error());
  // The same cut that plan_user_text made, so its size is the number of bytes the document takes
  // up in the failed request.
  const std::string_view sample = unicode::clip_chars(s.document, kPlanSampleChars);
  // Other errors go back unchanged. An empty sample leaves nothing to shorten, and it would also
  // be the divisor below.
  if (!overflow || sample.empty()) co_return answer;
  const auto keep =
      core::bytes_that_fit(*overflow, kPlanPrompt.size() + plan_text.size(), sample.size(), kPlanTokens);
  if (!keep) co_return answer;
  // Turns the bytes to keep into characters by the sample's average width: 6000 characters in 8000
  // bytes with 4000 bytes to keep give 6000 * 4000 / 8000 = 3000. Multiplying first matters, as
  // 4000 / 8000 alone would be 0 in whole numbers.
  const std::size_t sample_chars = unicode::char_count(sample) * *keep / sample.size();
  if (sample_chars == 0) co_return answer;
  const std::string shorter = plan_user_text(s, sample_chars);
  auto second_task = ask_plan_with(model, base_url, shorter);
  // The second answer replaces the first, error or not; there is no third request.
  answer = co_await std::move(second_task);
  co_return answer;
}

constexpr std::uint32_t kPageTokens = 8192;

boost::asio::awaitable<core::Result<std::string>> ask_page_with(ModelChat& model, std::string_view base_url,
                                                                const std::string& label,
                                                                const std::string& page_text) {
  // Left empty because the answer is an HTML page and not JSON that a schema could describe.
  const std::optional<AnswerFormat> page_format;
  auto call = model.stream_chat(base_url, "worker:3_codegen", label, kPagePrompt, page_text,
                                             page_format, kPageTokens, 0.2f);
  auto answer = co_await std::move(call);
  co_return answer;
}

// The page's answer. A request too long for the model's context is asked
// once more with fewer of the data's items and sections in its sample, when
// that makes it fit; the request's own words are never shortened.
boost::asio::awaitable<core::Result<std::string>> ask_page(ModelChat& model, std::string_view base_url,
                                                           const Synthesis& s) {
  const std::string label = "Step 3/3: Writing bespoke HTML5/CSS/JS application for '" + s.plan.title + "'";
  const std::string page_text = page_user_text(s);
  auto first_task = ask_page_with(model, base_url, label, page_text);
  core::Result<std::string> answer = co_await std::move(first_task);
  if (answer) co_return answer;
  const auto overflow = core::context_overflow_of(answer.error());
  if (!overflow) co_return answer;
  // Measured at the default size, the one page_text was built with.
  const std::size_t sample_bytes = sample_text(s, {}).size();
  const auto keep = core::bytes_that_fit(*overflow, kPagePrompt.size() + page_text.size(), sample_bytes, kPageTokens);
  if (!keep) co_return answer;
  // The largest sample that fits, fewer items and sections at each try.
  for (std::size_t shown = SampleSize{}.items; shown-- > 0;) {
    // The countdown starts one below the default, since four items were already too long: 3 items
    // and 3 sections, then 2 and 2, 1 and 1, 0 and 0. If even the last is too long, the first
    // error is returned.
    const SampleSize size{shown, std::min(shown, SampleSize{}.sections)};
    // Compares the real length of the rendered sample, because items may differ widely in size.
    if (sample_text(s, size).size() > *keep) continue;
    const std::string shorter = page_user_text(s, size);
    auto second_task = ask_page_with(model, base_url, label, shorter);
    answer = co_await std::move(second_task);
    co_return answer;
  }
  co_return answer;
}

}  // namespace

boost::asio::awaitable<core::Result<core::SynthesizedMiniApp>> synthesize_mini_app(
    ModelChat& model, std::string_view base_url, const core::MiniAppRequest& request) {
  // Lives in this coroutine while the steps run; they take it by const reference, and it changes
  // only between their awaits.
  Synthesis s;
  s.explicit_title = std::string(unicode::trim(request.title));
  AttachedDocumentSplit split = split_attached_document(request.prompt);
  // A request that is nothing but an attachment has no words of its own, so the default request
  // stands in for them.
  s.request_text = split.words.empty() ? std::string(kDefaultMiniAppRequest) : std::move(split.words);
  s.document = std::move(split.document);

  // Step 1: the plan.
  auto plan_call = ask_plan(model, base_url, s);
  auto plan_answer = co_await std::move(plan_call);
  // Only a failed plan or page request, or an unreadable plan, ends the synthesis with an error;
  // lookups and chunks that fail merely leave data out.
  if (!plan_answer) co_return std::unexpected(std::move(plan_answer.error()));
  auto plan = read_plan(*plan_answer);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  s.plan = std::move(*plan);
  // Has to follow the move above, which would overwrite it. From here on prompts, labels, data and
  // page use the title from the request.
  if (!s.explicit_title.empty()) s.plan.title = s.explicit_title;

  // The places' coordinates, when the plan names any.
  const std::vector<std::string> places = places_to_send(s.plan.places_to_geocode);
  if (!places.empty()) {
    model.log_progress("tool:geocoder",
                                "Resolving coordinates & timezones for " + std::to_string(places.size()) +
                                    " location(s) requested by LLM plan...",
                                joined(places, ", "));
    const std::string places_text = "Resolve coordinates and IANA timezones for:\n" + joined(places, "\n");
    const std::optional<AnswerFormat> geo_format =
        AnswerFormat{"geo_batch", geo_batch_schema()};
    auto geo_call = model.stream_chat(base_url, "tool:geocoder",
                                                   "Resolving geographic coordinates & IANA timezones via LLM",
                                                   kGeocodingPrompt, places_text, geo_format, 2048, 0.1f);
    auto geo_answer = co_await std::move(geo_call);
    s.geocoded_locations = locations_of(geo_answer);
  }

  // Step 2: the data, chunk by chunk.
  const std::vector<std::string> chunks = chunk_text(
      s.document.empty() ? std::string_view(s.request_text) : std::string_view(s.document), kSynthesisChunkBytes);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::size_t n = i + 1;
    const std::string count = std::to_string(chunks.size());
    const std::string phase = "worker:2_data_" + std::to_string(n);
    const std::string label =
        "Step 2/3: Extracting structured dataset via LLM (part " + std::to_string(n) + "/" + count + ")";
    // Needs the plan and the locations, so both must be settled before the first chunk is asked.
    const std::string lead = chunk_lead(s, n, chunks.size());
    const ChunkAsk ask{phase, label, kExtractionPrompt, lead, 4096, 0.1f};
    auto chunk_call = ask_for_chunk(model, base_url, ask, chunks[i]);
    // One chunk may come back as several answers, each with the piece of source text it belongs
    // to.
    const std::vector<PieceAnswer> answers = co_await std::move(chunk_call);
    for (const PieceAnswer& asked : answers) {
      std::optional<json::Value> value;
      // A failed request and an answer without readable JSON end alike, with no value, and the
      // loop goes on to the next piece.
      if (asked.answer) value = parse_reply_json(*asked.answer);
      if (value) {
        merge_chunk(s, *value);
      } else {
        // Counts the lines of this piece only; what the chunk's other pieces gave is still merged.
        s.unread_lines += builder::collect_nonblank_lines_all(asked.piece).size();
      }
    }
  }
  // Runs once all chunks are merged and before the data and the page's sample are built, so that
  // both hold the coordinates.
  place_items(s.items, s.geocoded_locations);

  // Step 3: the page.
  const json::Value data = data_object(s);
  auto page_call = ask_page(model, base_url, s);
  auto page_answer = co_await std::move(page_call);
  if (!page_answer) co_return std::unexpected(std::move(page_answer.error()));

  core::SynthesizedMiniApp app;
  app.title = s.plan.title;
  app.description = s.plan.description;
  // The model saw only a sample; the complete data is handed over here, together with the final
  // title.
  app.html = extract_html_document(*page_answer, s.plan.title, data);
  app.data = data;
  app.state_schema = synthesized_state_schema();
  app.own_page = true;
  if (s.unread_lines > 0) app.notes.push_back(unread_lines_note(s.unread_lines, "the document"));
  co_return app;
}

}  // namespace quorvel::synthesizer

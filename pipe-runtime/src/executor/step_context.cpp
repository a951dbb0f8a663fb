// The step context, output references and the loop list.

#include "quorvel/runtime/step_context.hpp"

#include <algorithm>

#include "quorvel/core/regex.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::runtime {

namespace json = core::json;

namespace {

// The limit counts characters, not bytes. A text of exactly 400 passes unchanged, while one of 401
// becomes its first 400 plus the ellipsis.
constexpr std::size_t kContextTextChars = 400;
constexpr std::size_t kContextListItems = 30;
constexpr std::string_view kEllipsis = "\u2026";

// One or more dollar signs, the step number (group 1) and the path (group 2).
// \d is any Unicode decimal digit; read_step_number takes only ASCII ones.
const core::Regex& whole_reference() {
  // The anchors make this match only a text that is nothing but one reference.
  // "$_OUTPUT_2.rows[0]" gives "2" and ".rows[0]"; with a space in front it is no longer whole.
  static const core::Regex pattern(R"(\A\$+_OUTPUT_(\d+)((?:\.[a-zA-Z0-9_]+|\[\d+\])*)\z)");
  return pattern;
}

const core::Regex& embedded_reference() {
  // The groups must stay numbered as in whole_reference, since referenced() reads matches of both
  // patterns.
  static const core::Regex pattern(R"(\$+_OUTPUT_(\d+)((?:\.[a-zA-Z0-9_]+|\[\d+\])*))");
  return pattern;
}

const core::Regex& path_segment() {
  static const core::Regex pattern(R"(\.([a-zA-Z0-9_]+)|\[(\d+)\])");
  return pattern;
}

const core::Regex& depends_on_reference() {
  // Needs no dollar sign and ignores any path, so "_OUTPUT_3" and "$_OUTPUT_3.files" both name
  // step 3.
  static const core::Regex pattern(R"(_OUTPUT_(\d+))");
  return pattern;
}

// The value a matched reference stands for, or null.
const json::Value* referenced(const core::RegexMatch& match, const StepOutputs& outputs) {
  // An unreadable number becomes 0, which finds nothing as long as steps are numbered from 1.
  const std::uint64_t n = read_step_number(match[1].text).value_or(0);
  const auto found = outputs.find(n);
  if (found == outputs.end()) return nullptr;
  const std::string_view path = match[2].text;
  if (path.empty()) return &found->second;
  return follow_output_path(found->second, path);
}

// A text as it stands, every other value as compact JSON.
std::optional<std::string> text_form(const json::Value& value) {
  // Returned without going through JSON, which would put quotation marks around a word placed
  // inside a sentence.
  if (value.is_string()) return value.get<std::string>();
  auto text = json::to_text(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::uint64_t> read_step_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently to a wrong step.
    // With 1844674407370955161 read so far, a next digit of 5 gives exactly UINT64_MAX and passes;
    // for 6 the bound drops to 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

json::Value compact_for_context(const json::Value& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (core::unicode::char_count(text) <= kContextTextChars) return value;
    std::string cut(core::unicode::clip_chars(text, kContextTextChars));
    cut += kEllipsis;
    return cut;
  }
  if (value.is_array()) {
    json::Value out = json::Value::array();
    // Items past the 30th are dropped without a mark, unlike a cut text, which ends in the
    // ellipsis.
    for (std::size_t i = 0; i < value.size() && i < kContextListItems; ++i)
      out.push_back(compact_for_context(value[i]));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [key, item] : value.items()) {
      if (key == "full_text") continue;
      out[key] = compact_for_context(item);
    }
    return out;
  }
  return value;
}

json::Value build_step_context(const RunContext& run, const core::PlanStep& step,
                               const std::optional<json::Value>& current_item) {
  json::Value results = json::Value::object();
  for (const auto& [n, output] : run.outputs) {
    // The map is in ascending order, so the first number that is too high ends the search.
    // Stopping at an equal number keeps a step's own earlier output out of its context.
    if (n >= step.step_index) break;
    if (current_item) {
      const auto& steps = run.program.steps;
      const auto first =
          std::find_if(steps.begin(), steps.end(), [n](const core::PlanStep& s) { return s.step_index == n; });
      // During a loop this output holds the item with its index and count, and the item is already
      // given as "current_item".
      if (first != steps.end() && first->connector_id == kLoopConnectorId) continue;
    }
    // The key is itself a valid reference. Only this copy is compacted: a reference in the
    // settings resolves against the full output, so it can bring in a list longer than the 30
    // items shown here.
    results["$_OUTPUT_" + std::to_string(n)] = compact_for_context(output);
  }
  json::Value context = json::Value::object();
  context["goal"] = run.program.user_goal;
  context["today"] = core::english_long_date(core::local_today());
  context["step_count"] = static_cast<std::uint64_t>(run.program.steps.size());
  if (current_item) context["current_item"] = compact_for_context(*current_item);
  context["results"] = std::move(results);
  return context;
}

const json::Value* follow_output_path(const json::Value& value, std::string_view path) {
  const json::Value* current = &value;
  // Walks down one segment at a time: for {"rows":[{"total":5}]}, ".rows[0].total" goes to the
  // list, its first object, then 5. Characters that form no segment are skipped rather than
  // refused, and an empty path answers `value` itself.
  for (const core::RegexMatch& segment : path_segment().search_all(path)) {
    const std::string_view name = segment[1].matched ? segment[1].text : segment[2].text;
    if (current->is_object()) {
      const auto found = current->find(std::string(name));
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      // A name that is not a number, such as ".total" on a list, leads nowhere, as does an index
      // equal to the size.
      const std::optional<std::uint64_t> index = read_step_number(name);
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[static_cast<std::size_t>(*index)];
    } else {
      return nullptr;
    }
  }
  return current;
}

json::Value resolve_output_refs(std::string_view text, const StepOutputs& outputs) {
  if (const auto whole = whole_reference().search(text)) {
    // Copies the value with its kind, so a referenced number 12 stays a number and a list stays a
    // list. If it does not resolve, the code below leaves the text as written.
    if (const json::Value* value = referenced(*whole, outputs)) return *value;
  }
  const std::vector<core::RegexMatch> matches = embedded_reference().search_all(text);
  if (matches.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  // The matches come from the original text, so a reference inside a replacement is not resolved
  // in turn. With a total of 12, "Sum: $_OUTPUT_1.total EUR" becomes "Sum: 12 EUR".
  for (const core::RegexMatch& match : matches) {
    out += text.substr(at, match[0].begin - at);
    const json::Value* value = referenced(match, outputs);
    std::optional<std::string> replacement = value != nullptr ? text_form(*value) : std::nullopt;
    out += replacement ? *replacement : std::string(match[0].text);
    at = match[0].end;
  }
  out += text.substr(at);
  return out;
}

json::Value resolve_refs_in_value(const json::Value& settings, const StepOutputs& outputs) {
  if (settings.is_string()) return resolve_output_refs(settings.get_ref<const std::string&>(), outputs);
  if (settings.is_array()) {
    json::Value out = json::Value::array();
    for (const json::Value& item : settings) out.push_back(resolve_refs_in_value(item, outputs));
    return out;
  }
  if (settings.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [key, item] : settings.items()) out[key] = resolve_refs_in_value(item, outputs);
    return out;
  }
  return settings;
}

namespace {

// Uses the same patterns and lookup as resolve_output_refs, so the two must change together. It
// has to be given the settings as made: after resolving, text that came from an output could look
// like a reference.
void collect_unresolved(const json::Value& settings, const StepOutputs& outputs, std::vector<std::string>& out) {
  if (settings.is_array() || settings.is_object()) {
    for (const json::Value& item : settings) collect_unresolved(item, outputs, out);
    return;
  }
  if (!settings.is_string()) return;
  const std::string_view text = settings.get_ref<const std::string&>();
  if (const auto whole = whole_reference().search(text); whole && referenced(*whole, outputs) != nullptr) return;
  for (const core::RegexMatch& match : embedded_reference().search_all(text)) {
    if (referenced(match, outputs) != nullptr) continue;
    std::string written(match[0].text);
    // A linear search keeps the order of first appearance, which a sorted set would lose.
    if (std::find(out.begin(), out.end(), written) == out.end()) out.push_back(std::move(written));
  }
}

}  // namespace

std::vector<std::string> unresolved_refs_in_value(const json::Value& settings, const StepOutputs& outputs) {
  std::vector<std::string> out;
  collect_unresolved(settings, outputs, out);
  return out;
}

std::vector<json::Value> loop_item_list(const core::PlanStep& step, const StepOutputs& outputs) {
  std::vector<std::uint64_t> candidates;
  for (const std::string& dependency : step.depends_on) {
    const auto match = depends_on_reference().search(dependency);
    if (!match) continue;
    if (const auto n = read_step_number((*match)[1].text)) candidates.push_back(*n);
  }
  // Steps named in depends_on may be added again here. That is harmless, since a second look at
  // the same output gives the same answer.
  for (auto it = outputs.rbegin(); it != outputs.rend(); ++it)
    if (it->first < step.step_index) candidates.push_back(it->first);

  for (const std::uint64_t n : candidates) {
    const auto found = outputs.find(n);
    if (found == outputs.end()) continue;
    const json::Value& output = found->second;
    // An empty list counts as found, here and for the lists inside objects below, so it ends the
    // search and the loop gets no items.
    if (output.is_array()) return {output.begin(), output.end()};
    if (!output.is_object()) continue;
    // These names are tried in this order before other keys, so {"errors":[...],"rows":[...]}
    // gives the rows although "errors" sorts first.
    for (const char* key : {"files", "items", "rows", "records", "messages"}) {
      const auto entry = output.find(key);
      if (entry != output.end() && entry->is_array()) return {entry->begin(), entry->end()};
    }
    // Otherwise the first list in key order is taken. Only the object's direct members are looked
    // at, not lists nested deeper.
    for (const auto& [key, entry] : output.items())
      if (entry.is_array()) return {entry.begin(), entry.end()};
  }
  return {};
}

void step_error_output(std::vector<StepTrace>& traces, const core::PlanStep& step, std::string_view note,
                       const core::CoreError& error) {
  StepTrace trace;
  trace.step_index = step.step_index;
  trace.connector_id = step.connector_id;
  trace.summary = step.summary;
  trace.injected_schema = nullptr;
  trace.raw_synthesized_args = nullptr;
  trace.resolved_args = nullptr;
  // The error goes into the trace only, not into the run's outputs, so no later reference can
  // resolve to it.
  trace.step_output = json::Value{{"error", core::format_core_error(error)}};
  trace.duration_ms = 0;
  trace.note = std::string(note);
  traces.push_back(std::move(trace));
}

}  // namespace quorvel::runtime

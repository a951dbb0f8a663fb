// The tool outline: one JSON answer that says what the tool keeps, its name,
// its columns, needs and pages, and changes to existing parts, asked with a
// schema built for the request and tried a second time after a pause.

#include "build_kit.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/new_tools/build_prompts.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/model_failures.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

// The same limit goes to every outline ask and into the sum that shortens the excerpts, so the
// room reserved for the answer matches what is asked for.
constexpr std::uint32_t kOutlineTokens = 700;
constexpr std::size_t kShownFiles = 3;
constexpr std::size_t kBoxChars = 240;

// The outline's user text with the files' excerpts shortened so that the
// request fits the context the server named; none when there are no
// excerpts, or the request does not fit even without them.
std::optional<std::string> fitting_user_text(const ToolBuildState& build, const ModelFailure& failure,
                                             std::string_view user_text) {
  // With an excerpt length of 0 the text still holds the line that names each file, so the
  // difference between the two sizes is the excerpts alone, in bytes.
  const std::size_t bare = tool_outline_user_text(build, 0).size();
  const std::size_t excerpts = user_text.size() - bare;
  const std::size_t request = tool_outline_prompt().size() + user_text.size();
  const auto keep =
      core::bytes_that_fit({failure.prompt_tokens, failure.context_tokens}, request, excerpts, kOutlineTokens);
  if (!keep) return std::nullopt;
  // The most characters an excerpt may keep with all of them within `keep`.
  std::size_t fits = 0;
  // The search halves the gap between a length known to fit and one taken as too long. If 5 is the
  // longest that fits and over starts at 8, it tries 4 (fits), 6 (too long) and 5 (fits), then
  // stops with fits at 5. The starting value of over is not itself tried, so the result is always
  // below it.
  std::size_t over = kOutlineFileChars;
  while (over - fits > 1) {
    const std::size_t middle = fits + (over - fits) / 2;
    if (tool_outline_user_text(build, middle).size() - bare <= *keep)
      fits = middle;
    else
      over = middle;
  }
  // Not even one character per excerpt fits, so there is no shorter text worth asking with.
  if (fits == 0) return std::nullopt;
  return tool_outline_user_text(build, fits);
}

}  // namespace

// add_naming_column reads the "holds" values "number" and "tick" and puts in a column of this same
// shape, so a change to these words or member names has to be made there too.
json::Value outline_column_schema() {
  return object_schema(
      json::Value{{"holds", enum_schema({"text", "number", "money", "date", "worked out", "tick", "photo"})},
                  {"name", string_schema()}},
      {"holds", "name"});
}

// Each optional member is added to the properties and to the required list together. As no other
// members are allowed, the schema calls for exactly what the ask_ flags and existing_ids select.
// Needs and pages may still come back as empty arrays, but columns must have 2 to 10 entries.
json::Value tool_outline_schema(const ToolBuildState& build) {
  json::Value properties{
      {"about", string_schema()}, {"data_kind", enum_schema({"costs", "trip"})}, {"title", string_schema()}};
  json::Value required = json::Value::array({"about", "data_kind", "title"});
  if (build.ask_columns) {
    properties["columns"] =
        json::Value{{"items", outline_column_schema()}, {"maxItems", 10}, {"minItems", 2}, {"type", "array"}};
    required.push_back("columns");
  }
  if (build.ask_needs) {
    properties["needs"] = json::Value{{"items", string_schema()}, {"maxItems", 8}, {"type", "array"}};
    required.push_back("needs");
  }
  if (build.ask_pages) {
    properties["pages"] = json::Value{{"items", string_schema()}, {"maxItems", 5}, {"type", "array"}};
    required.push_back("pages");
  }
  // The ids become the enum of allowed values, so an update can name only a part in scope. With no
  // such parts the member is left out, since an empty enum would allow no id at all.
  if (!build.existing_ids.empty()) {
    json::Value ids = json::Value::array();
    for (const std::string& id : build.existing_ids) ids.push_back(id);
    json::Value id_schema{{"enum", std::move(ids)}, {"type", "string"}};
    json::Value update = object_schema(
        json::Value{{"id", std::move(id_schema)},
                    {"shows", enum_schema({"total", "gst", "average", "count", "highest", "lowest", "none"})},
                    {"title", string_schema()}},
        {"id", "shows", "title"});
    properties["update"] = json::Value{{"items", std::move(update)}, {"type", "array"}};
    required.push_back("update");
  }
  return json::Value{{"additionalProperties", false},
                     {"properties", std::move(properties)},
                     {"required", std::move(required)},
                     {"type", "object"}};
}

// file_chars changes only the excerpts and nothing else in the text. fitting_user_text relies on
// this when it compares sizes for different lengths.
std::string tool_outline_user_text(const ToolBuildState& build, std::size_t file_chars) {
  std::string text;
  if (!build.request_text.empty())
    text = "Description: " + build.request_text + "\n";
  else if (build.has_drawn_boxes)
    text = "Description: (none given; act on the boxes below)\n";
  else
    text = "Description: (none given; act on the notes below)\n";

  const auto& files = build.request.attached_files;
  // Files after the third are not mentioned at all: with five attached, the last two leave no
  // trace in the text.
  for (std::size_t i = 0; i < files.size() && i < kShownFiles; ++i) {
    text += "\nAttached file " + files[i].filename + " (" + files[i].kind_label + ") begins:\n";
    // The limit counts characters while the fit is measured in bytes, which is why
    // fitting_user_text builds the text anew for each length it tries.
    text += core::unicode::clip_chars(files[i].content, file_chars);
    text += "\n";
  }
  if (build.has_drawn_boxes) {
    text += "\nBOXES the user drew:\n";
    // The note is read without a test because start_build keeps only boxes whose note has words.
    for (const core::WidgetNode* box : build.drawn_boxes) text += "- " + clip_chars(*box->note, kBoxChars) + "\n";
  }
  if (build.new_tool) {
    text += "\nThis is a NEW tool with no controls yet.\n";
  } else if (!build.existing_ids.empty()) {
    text += "\nEXISTING controls (only these ids may be updated):\n";
    for (const core::WidgetNode& part : build.tool.widgets) {
      // Walking the tool's own list keeps the controls in the tool's order and gives access to
      // their titles and formulas, which the ids alone do not hold.
      if (std::find(build.existing_ids.begin(), build.existing_ids.end(), part.id) == build.existing_ids.end())
        continue;
      const std::string_view note = part.note ? core::unicode::trim(*part.note) : std::string_view();
      text += "- id: " + part.id + " | kind: " + part.widget_type + " | title: " + part.title;
      if (part.title_locked) text += " (name kept by the user)";
      text += " | shows now: " + (part.formula ? *part.formula : std::string("nothing worked out"));
      text += " | note: " + (note.empty() ? std::string("none") : std::string(note)) + "\n";
    }
  }
  return text;
}

// The model is asked at most twice. True means build.outline holds the answer; false means
// build.outline_failure holds the reason, which rule_result uses for its note.
boost::asio::awaitable<bool> ask_tool_outline(ToolBuildState& build) {
  const json::Value schema = tool_outline_schema(build);
  const std::string user_text = tool_outline_user_text(build);
  ModelAccess& model = build.engine.model;
  auto first_task = model.ask_model_json(tool_outline_prompt(), user_text, "tool_outline", schema, kOutlineTokens);
  core::Result<json::Value> answer = co_await std::move(first_task);
  // An answer the program's end stopped is not asked again either.
  if (!answer && !build.engine.stopped() && !core::is_answer_stopped(answer.error())) {
    const ModelFailure failure = model_failure(answer.error());
    // These two kinds get the identical question again after a pause. A request that was too long
    // would fail the same way, so it is shortened and sent without a pause. Any other kind is not
    // asked again.
    if (failure.kind == FailureKind::Other || failure.kind == FailureKind::Misfit) {
      // A stop during the pause ends it, and the outline is not asked again.
      auto wait_task = build.engine.pause(build.engine.outline_retry_pause);
      const bool waited = co_await std::move(wait_task);
      if (waited) {
        auto second_task =
            model.ask_model_json(tool_outline_prompt(), user_text, "tool_outline", schema, kOutlineTokens);
        answer = co_await std::move(second_task);
      }
    } else if (failure.kind == FailureKind::TooLong) {
      // When nothing shorter can be made, the first failure stays in answer and is reported below.
      if (const auto shorter = fitting_user_text(build, failure, user_text)) {
        auto shorter_task =
            model.ask_model_json(tool_outline_prompt(), *shorter, "tool_outline", schema, kOutlineTokens);
        answer = co_await std::move(shorter_task);
      }
    }
  }
  if (!answer) {
    // This is the failure of the last ask, so a second attempt that fails replaces the reason of
    // the first.
    build.outline_failure = model_failure(answer.error());
    co_return false;
  }
  build.outline = std::move(*answer);
  co_return true;
}

}  // namespace quorvel::builder

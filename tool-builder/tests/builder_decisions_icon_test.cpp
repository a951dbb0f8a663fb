// The icon choice with the model's help: the two requests and their texts,
// the candidates, the decision adapter's two passes, the model's pick, the
// trace line, and every failure ending in a rule or the first candidate.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/decisions/icon_picture.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace json = core::json;
using decisions_test::parse;
using builder::IconCandidate;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;
using namespace std::chrono_literals;

// The newline goes between entries and not after the last, because the prompt compared with it
// ends without one. An empty entry becomes a blank line.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Drops the detail words but keeps the order, so a comparison with this list checks both which
// glyphs were found and where each one ranks.
std::vector<std::string> names_of(const std::vector<IconCandidate>& options) {
  std::vector<std::string> names;
  for (const auto& o : options) names.push_back(o.text);
  return names;
}

// ---------------------------------------------------------------- texts and schemas

TEST(IconChoice, PromptsQuestionAndSchemasAsSent) {
  // One entry here is one line of the prompt: neighbouring literals without a comma between them
  // run together, so a comma added or lost moves a line break and the equality below fails.
  const std::string pictures = joined_lines({
      "You pick pictures for the icons of tools in Quorvel, a desktop app. You get a tool's name and what it is for. "
      "Reply with JSON only.",
      "",
      "\"pictures\": 3 to 6 single everyday nouns. Each is a thing that can be drawn as a simple picture and would "
      "make a person think of this tool. Things only (book, clock, hammer, dog, coin, calendar, house), never ideas "
      "(tracking, management, record).",
      "",
      "Examples.",
      "",
      "A tool called \"Piano lessons\". The pupils I teach, their lessons and what each has paid.",
      R"({"pictures":["piano","music","teacher","book","coin"]})",
      "",
      "A tool called \"Rent and bills\". What each flatmate owes for rent, power and internet.",
      R"({"pictures":["house","coin","receipt","key","wallet"]})",
      "",
      "A tool called \"Hive inspections\". Each hive, when it was last opened and what I found.",
      R"({"pictures":["bee","honey","flower","box","glasses"]})",
  });
  EXPECT_EQ(builder::kIconPicturesPrompt, pictures);
  // size() counts bytes, so this number has to be changed together with any wording, even a single
  // blank.
  EXPECT_EQ(builder::kIconPicturesPrompt.size(), 819u);
  EXPECT_EQ(builder::kIconChoicePrompt,
            "You choose the picture for a tool's icon in Quorvel, a desktop app. You get the tool's name, what it is "
            "for, and a short list of PICTURES, each with words for what it shows. Reply with JSON only: \"picture\" "
            "is the one that a person would most readily take to mean this tool.");
  EXPECT_EQ(builder::kIconChoicePrompt.size(), 273u);
  EXPECT_EQ(builder::kIconQuestion, "Which picture best stands for this tool on its icon?");

  // The keys come out in alphabetical order, not in the order the schema was built in, so the
  // expected text has to be written that way too.
  EXPECT_EQ(json::to_text(builder::icon_pictures_schema()).value(),
            R"({"additionalProperties":false,"properties":{"pictures":{"items":{"type":"string"},"maxItems":6,)"
            R"("minItems":3,"type":"array"}},"required":["pictures"],"type":"object"})");
  // The second candidate has no detail on purpose: its name must still be in the enum, and its
  // line in the user text keeps the colon and the blank after it.
  const std::vector<IconCandidate> two = {{"air-vent", "air, vent"}, {"piano", ""}};
  EXPECT_EQ(json::to_text(builder::icon_choice_schema(two)).value(),
            R"({"additionalProperties":false,"properties":{"picture":{"enum":["air-vent","piano"],"type":"string"}},)"
            R"("required":["picture"],"type":"object"})");
  EXPECT_EQ(builder::icon_choice_user_text("A tool called \"X\". y", two),
            "A tool called \"X\". y\nPICTURES:\n- air-vent: air, vent\n- piano: \n");
}

TEST(IconChoice, ToolTextTrimsTheNameAndClipsWhatItIsFor) {
  // The name loses blanks and tabs at both ends. In what the tool is for, the line break and the
  // three blanks after it shrink to one blank, so the text stays on a single line and cannot be
  // mixed up with the PICTURES lines that follow it in the choice request.
  EXPECT_EQ(builder::icon_tool_text("  Piano lessons \t", "The pupils I teach,\n   their lessons  "),
            "A tool called \"Piano lessons\". The pupils I teach, their lessons");
  // Empty input is no error: the frame stays whole, with the blank after the full stop.
  EXPECT_EQ(builder::icon_tool_text("", ""), "A tool called \"\". ");
  // 300 characters, not bytes, of what it is for.
  std::string long_text;
  // Each "é" takes two bytes in UTF-8, so 301 of them are 602 bytes. Keeping 300 characters keeps
  // 600 bytes, the length of the substr below; a clip at 300 bytes would leave only 150
  // characters.
  for (int i = 0; i < 301; ++i) long_text += "é";
  const std::string text = builder::icon_tool_text("N", long_text);
  EXPECT_EQ(text, "A tool called \"N\". " + long_text.substr(0, 600));
}

TEST(IconChoice, NounsFromTheModelsPictures) {
  // 23 bytes is the longest noun that is kept; one byte more and it is dropped whole, not cut
  // short.
  const std::string b23(23, 'b');
  // Elements that are no string or hold only blanks are skipped one by one and leave their
  // neighbours in place, while a repeated noun stays twice. For the two letters that change
  // length, 21 plain letters stand in front: with U+1E9E that is 24 bytes before lowering and 23
  // after, so it is kept; with U+0130 it is 23 before and 24 after, so it is dropped.
  const struct {
    const char* answer;
    std::vector<std::string> nouns;
  } cases[] = {
      {R"(["  Piano ","CLOCK",5,null,"","   ","coin","coin"])", {"piano", "clock", "coin", "coin"}},
      {R"(["aaaaaaaaaaaaaaaaaaaaaaaa"])", {}},  // 24 bytes
      {R"(["bbbbbbbbbbbbbbbbbbbbbbb"])", {b23}},
      // Measured after lower-casing: U+1E9E (3 bytes) lowers to "ß" (2 bytes),
      // U+0130 (2 bytes) to "i̇" (3 bytes).
      {"[\"aaaaaaaaaaaaaaaaaaaaa\u1E9E\"]", {"aaaaaaaaaaaaaaaaaaaaa\u00DF"}},
      {"[\"AAAAAAAAAAAAAAAAAAAAA\u0130\"]", {}},
      {R"("piano")", {}},
      {R"({"pictures":["piano"]})", {}},
  };
  // Only a bare list gives nouns. A string, or an object that still wraps the list in "pictures",
  // gives none, so a caller has to take the list out of the answer before calling this.
  for (const auto& c : cases) EXPECT_EQ(quorvel::builder::icon_words_from_json(parse(c.answer)), c.nouns) << c.answer;
}

TEST(IconChoice, AdapterOptionsSpaceTheGlyphNames) {
  // Every hyphen becomes a blank, two of them in "alarm-clock-off", and the detail is left as it
  // is. The order stays the same, so a position in the spaced list points at the same glyph in the
  // list with the real names.
  const std::vector<IconCandidate> candidates = {{"air-vent", "air, vent"}, {"alarm-clock-off", ""}, {"piano", "p"}};
  EXPECT_EQ(quorvel::builder::icon_choices_spaced(candidates),
            (std::vector<IconCandidate>{{"air vent", "air, vent"}, {"alarm clock off", ""}, {"piano", "p"}}));
}

// The glyph list is the built-in one, so these names follow its words.
TEST(IconChoice, CandidatesComeFromTheNounsThenTheNameThenWhatItIsFor) {
  // A glyph from the nouns and again from the name is listed once, in the
  // nouns' place; the name adds "presentation", what it is for "ad", and
  // the tenth candidate ends the list.
  const std::vector<std::string> nouns = {"piano", "music", "teacher", "book", "coin"};
  const auto piano =
      builder::icon_candidates(nouns, "Piano lessons", "The pupils I teach, their lessons and what each has paid.");
  // Within the nouns' part the order is not that of the nouns: "coins" and "hand-coins" stand
  // before "file-music", though "music" was given before "coin".
  EXPECT_EQ(names_of(piano), (std::vector<std::string>{"piano", "coins", "hand-coins", "file-music", "keyboard-music",
                                                       "book", "book-a", "book-audio", "presentation", "ad"}));
  // The detail holds the glyph's own words, joined with commas. It is what the choice request
  // prints after the name.
  EXPECT_EQ(piano[0].detail, "piano, music, audio, sound, noise, not, chord, key");

  // Sixteen distinct matches: the nouns' eight, then the name's first two.
  const std::vector<std::string> calendar = {"calendar"};
  // Ten is the limit for the whole list and not for each source: once the name has filled the last
  // two places, "anchor and ship" adds nothing, although "anchor" alone would match a glyph.
  const auto sixteen = builder::icon_candidates(calendar, "glasses", "anchor and ship");
  EXPECT_EQ(names_of(sixteen),
            (std::vector<std::string>{"calendar", "calendar-1", "calendar-clock", "calendar-days", "calendar-fold",
                                      "calendar-heart", "calendar-range", "calendars", "glass-water", "glasses"}));

  // No nouns: the name and what it is for alone.
  EXPECT_EQ(names_of(builder::icon_candidates({}, "zebra", "Anchor")), (std::vector<std::string>{"anchor"}));
  // Words that match no glyph give an empty list, not a default glyph. The choice then has nothing
  // to offer and ends as nullopt.
  EXPECT_TRUE(builder::icon_candidates({}, "zebra", "xylophone").empty());
}

// ---------------------------------------------------------------- against the stand-in

const char* const kChatRoute = "POST /v1/chat/completions";
// The name and the purpose below feed the candidate list, so a change to either, or to the nouns,
// means working out the ten offered glyphs again.
const char* const kPianoName = "Piano lessons";
const char* const kPianoFor = "The pupils I teach, their lessons and what each has paid.";
// The model's answer is JSON inside a JSON string, which is why its quotes are escaped once more
// within the script entry.
const char* const kPianoPictures =
    R"({"content":"{\"pictures\":[\"piano\",\"music\",\"teacher\",\"book\",\"coin\"]}"})";
// The order matters to the adapter tests, which turn a position into a letter: "hand-coins" is at
// 2 and "file-music" at 3, counted from zero.
const std::vector<std::string> kPianoOffered = {"piano", "coins",  "hand-coins", "file-music",   "keyboard-music",
                                                "book",  "book-a", "book-audio", "presentation", "ad"};
// The same ten names as compact JSON. Trace lines are compared as text, so this must be kept in
// step with the vector above by hand.
const std::string kPianoOfferedJson =
    R"(["piano","coins","hand-coins","file-music","keyboard-music","book","book-a","book-audio","presentation","ad"])";

// The entries are JSON already and are joined without any quoting. Their order is the order of the
// chat requests: the pictures first, then the choice.
std::string chat_answers(std::vector<std::string> entries) {
  std::string list = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? "," : "") + entries[i];
  return list + "]";
}

// Takes raw JSON and not a plain name, so that a test can also answer with 5 or null. A glyph is
// passed with its quotes: "book" in quotes becomes the content {"picture":"book"}, which is then
// quoted again as a string for the script.
std::string choice_answer(std::string_view picture_json) {
  std::string content = "{\"picture\":" + std::string(picture_json) + "}";
  std::string quoted;
  json::append_quoted(quoted, content);
  return "{\"content\":" + quoted + "}";
}

// A script with the chat answers and, when given, what the decision routes
// answer.
std::string script(const std::vector<std::string>& chat, std::string_view decisions = "") {
  // The decision routes come as bare members without braces of their own, because they are set
  // behind the chat route in the same object. With none given the comma is left out too, or the
  // script would not parse.
  std::string text = "{\"routes\":{\"" + std::string(kChatRoute) + "\":" + chat_answers(chat);
  if (!decisions.empty()) text += "," + std::string(decisions);
  return text + "}}";
}

// The adapter listed, and the two passes' answers.
std::string adapter_routes(std::string_view first_pass, std::string_view second_pass) {
  // Both arguments are raw JSON lists of letters with their log probabilities. The completion
  // route answers in order, so the first list goes to the pass in the given order and the second
  // to the reversed one. The text ends without a closing brace, since script() adds it.
  return R"("GET /lora-adapters":{"json":[{"id":0,"path":"/models/tarvo-adapter.gguf","scale":0.0}]},)"
         R"("POST /completion":[{"top_logprobs":)" +
         std::string(first_pass) + R"(},{"top_logprobs":)" + std::string(second_pass) + "}]";
}

class IconWithEngine : public ::testing::Test {
 protected:
  // The trace path is built from dir_, so dir_ has to be declared before trace_: members are
  // initialised in the order of their declaration, and destroyed in the reverse one.
  IconWithEngine() : trace_("QUORVEL_BUILD_TRACE", (dir_ / "trace.jsonl").string()) {}

  // Blocks until the choice is made, so the access object and the texts behind the string views
  // outlive the coroutine that uses them. One test engine serves as both arguments of the model
  // access.
  std::optional<std::string> choose(TestEngine& test_engine, std::string_view name = kPianoName,
                                    std::string_view what_for = kPianoFor) {
    const auto access = engine::model_access_over(test_engine, test_engine);
    return core::block_on(builder::choose_icon_picture(name, what_for, *access));
  }
  // Reads the file anew at each call, so it shows what has been written up to that moment.
  std::string trace() const { return quorvel::testing::read_file(dir_ / "trace.jsonl"); }

  // The whole trace file for a choice by the model: one line with its keys in alphabetical order
  // and no "probability", which the adapter's line does have. Equality with it also shows that
  // nothing else was written.
  static std::string model_trace(std::string_view chosen) {
    return R"({"chosen":")" + std::string(chosen) + R"(","chosen_by":"the model","offered":)" + kPianoOfferedJson +
           R"(,"step":"icon"})" + "\n";
  }

  TempDir dir_;
  EnvGuard trace_;
  // The variable is unset for these tests, so a value in the developer's own environment cannot
  // reach them.
  EnvGuard writer_{"QUORVEL_WRITER", std::nullopt};
};

TEST_F(IconWithEngine, NoEngineAsksNothingAndOnlyTheNameCounts) {
  // "calendar" and "clock" are words that glyphs match, yet the answer is none: without an engine
  // an empty name is not made up for by what the tool is for.
  EXPECT_EQ(core::block_on(builder::choose_icon_picture("", "a calendar and a clock", builder::no_model())),
            std::nullopt);
  // Both texts match a glyph here, and the one from the name is taken.
  EXPECT_EQ(core::block_on(builder::choose_icon_picture("Calendar", "an anchor", builder::no_model())), "calendar");
  // A choice made by the rules alone leaves no line in the trace.
  EXPECT_EQ(trace(), "");
}

TEST_F(IconWithEngine, WithTheAdapterOffTheModelPicksFromTheCandidates) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  // "keyboard-music" is the fifth candidate, so this result cannot come from the fallback to the
  // first one.
  START_FAKE(server, FakeServerOptions{.script = script({kPianoPictures, choice_answer(R"("keyboard-music")")})});
  TestEngine test_engine(engine::testing::endpoint_of(server));

  EXPECT_EQ(choose(test_engine), "keyboard-music");

  auto requests = engine::testing::chat_requests(server);
  ASSERT_EQ(requests.size(), 2u);
  // Both requests carry this same text; the choice request adds the list of pictures behind it.
  const std::string tool_text = "A tool called \"Piano lessons\". " + std::string(kPianoFor);
  const json::Value first = engine::testing::body_of(requests[0]);
  // Both limits are small, 60 tokens for a few nouns and 30 for one name, since each answer is a
  // short object with a single member.
  EXPECT_EQ(first["max_tokens"], 60);
  EXPECT_EQ(first["messages"][0]["content"], builder::kIconPicturesPrompt);
  EXPECT_EQ(first["messages"][1]["content"], tool_text);
  EXPECT_EQ(first["response_format"]["json_schema"]["name"], "icon_pictures");
  EXPECT_TRUE(json::json_equal(first["response_format"]["json_schema"]["schema"], builder::icon_pictures_schema()));

  const json::Value second = engine::testing::body_of(requests[1]);
  EXPECT_EQ(second["max_tokens"], 30);
  EXPECT_EQ(second["messages"][0]["content"], builder::kIconChoicePrompt);
  // Pins the whole list with the words of each glyph, so a change to the built-in glyph list shows
  // up here as well as in the names.
  EXPECT_EQ(second["messages"][1]["content"].get<std::string>(),
            tool_text +
                "\nPICTURES:\n- piano: piano, music, audio, sound, noise, not, chord, key\n- coins: coin, money, cash, "
                "financ, gambl\n- hand-coins: hand, coin, sav, bank, money, financ, offer, mortgag\n- file-music: "
                "file, music, audio, sound, noise, track, digital, record\n- keyboard-music: keyboard, music, audio, "
                "sound, noise, not, key, chord\n- book: book, read, paperback, booklet, magazin, leaflet, pamphlet, "
                "tome\n- book-a: book, a, dictionary, defin, definition, thesauru, encyclopedia, encyclopaedia\n- "
                "book-audio: book, audio, audiobook, read, listen, sound, story, fiction\n- presentation: present, "
                "screen, whiteboard, mark, pen, mark, blackboard, chalk\n- ad: ad, advert, affili, brand, campaign, "
                "commercial, market, monetiz\n");
  EXPECT_EQ(second["response_format"]["json_schema"]["name"], "icon_choice");
  // The enum holds the offered names and nothing else, in the order of the list in the user text.
  EXPECT_EQ(second["response_format"]["json_schema"]["schema"]["properties"]["picture"]["enum"],
            json::Value(kPianoOffered));
  // The adapter is not even asked for.
  EXPECT_TRUE(engine::testing::requests_to(server, "POST", "/completion").empty());
  EXPECT_EQ(trace(), model_trace("keyboard-music"));
}

// What the model's pick may be, and what each gives.
TEST_F(IconWithEngine, TheModelsPickIsAnOfferedGlyphOrTheFirstCandidate) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  // Each answer is wrong in another way and all lead to the same place: the pick has to equal an
  // offered name byte for byte, with no trimming, no change of case and no search in the full
  // glyph list.
  const struct {
    std::string answer;  // the second chat answer entry (a refusal takes the grammar retry too)
    const char* chosen;
  } cases[] = {
      {choice_answer(R"("anchor")"), "piano"},  // a glyph, but not offered
      {choice_answer(R"("clock ")"), "piano"},  // no glyph with the blank
      {choice_answer(R"("Piano")"), "piano"},   // letter case counts
      {choice_answer("5"), "piano"},
      {choice_answer("null"), "piano"},
      {R"({"content":"{\"pictures\":[\"anchor\"]}"})", "piano"},  // no "picture"
      {R"({"content":"I would rather not say."})", "piano"},      // no JSON
      {R"({"status":400,"body":"refused"})", "piano"},            // refused, grammar retry refused too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // trace() returns the whole file, so a line from the case before must not be in it when this
    // case compares.
    std::filesystem::remove(dir_ / "trace.jsonl");
    // The pictures answer is the same in each case, which keeps the ten candidates fixed and
    // leaves the second answer as the only thing that differs.
    START_FAKE(server, FakeServerOptions{.script = script({kPianoPictures, c.answer})});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(choose(test_engine), c.chosen);
    // The fallback is written down as the model's pick too.
    EXPECT_EQ(trace(), model_trace(c.chosen));
  }
}

// The nouns decide only which glyphs are offered: failures and answers that
// break the schema leave the name and what the tool is for; an answer of
// more pictures than asked for is used whole.
TEST_F(IconWithEngine, PicturesAnswersThatGiveNoNounsOrMoreThanSix) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  const std::string name = "Weekly glasses";
  const std::string what_for = "an anchor for the boat";
  // "nouns" is what should be left of each answer. In the fourth case the answer has the right
  // shape, but its words are over the length limit, so it ends with no nouns just as the broken
  // ones do.
  const struct {
    std::string answer;
    std::vector<std::string> nouns;
  } cases[] = {
      {R"({"status":500})", {}},
      {R"({"content":"{\"pictures\":\"piano music\"}"})", {}},
      {R"({"content":"[\"piano\",\"music\",\"book\"]"})", {}},
      {R"({"content":"{\"pictures\":[\"aaaaaaaaaaaaaaaaaaaaaaaaa\",\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"cccccccccccccccccccccccccc\"]}"})",
       {}},
      // Seven, more than the model is asked for: all of them are used.
      {R"({"content":"{\"pictures\":[\"CALENDAR\",\"piano\",\"coin\",\"book\",\"key\",\"house\",\"bee\"]}"})",
       {"calendar", "piano", "coin", "book", "key", "house", "bee"}},
      // A list element of another kind breaks the schema: no noun is used.
      {R"({"content":"{\"pictures\":[\"CALENDAR\",5,\"piano\"]}"})", {}},
      // Upper case is lowered.
      {R"({"content":"{\"pictures\":[\"CALENDAR\",\"piano\",\"coin\"]}"})", {"calendar", "piano", "coin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The choice fails, so the first candidate shows which list was offered.
    START_FAKE(server, FakeServerOptions{.script = script({c.answer, c.answer, R"({"status":503})"})});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto candidates = builder::icon_candidates(c.nouns, name, what_for);
    // With a single candidate no choice would be asked, and the last request below would be the
    // one for the pictures.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(choose(test_engine, name, what_for), candidates.front().text);
    const auto requests = engine::testing::chat_requests(server);
    ASSERT_FALSE(requests.empty());
    // The last chat request is the choice. Its text is compared with one built from the expected
    // nouns, so a noun wrongly kept or dropped shows even where the first candidate stays the
    // same.
    EXPECT_EQ(engine::testing::body_of(requests.back())["messages"][1]["content"],
              builder::icon_choice_user_text(builder::icon_tool_text(name, what_for), candidates));
  }
}

TEST_F(IconWithEngine, OneCandidateIsTheAnswerAtOnceAndNoCandidateIsNone) {
  // The adapter is switched on and its route is scripted, so the empty list of completion requests
  // further down shows that it was passed over and not that it was unavailable.
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  {
    // Neither noun matches a glyph, which leaves "Anchor" in the name as the only source and one
    // glyph as the whole list.
    START_FAKE(server, FakeServerOptions{.script = script({R"({"content":"{\"pictures\":[\"zebra\",\"xylophone\"]}"})"},
                                                          adapter_routes("[]", "[]"))});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    EXPECT_EQ(choose(test_engine, "Anchor", ""), "anchor");
    // The one request is for the pictures. It cannot be saved, because how many candidates there
    // are is known only after the nouns have come back.
    EXPECT_EQ(engine::testing::chat_requests_when(server, 1).size(), 1u);
    EXPECT_TRUE(engine::testing::requests_to(server, "POST", "/completion").empty());
  }
  {
    START_FAKE(server, FakeServerOptions{.script = script({R"({"content":"{\"pictures\":[\"zebra\"]}"})"})});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    // No glyph from the nouns, the name or the purpose: the result is nullopt, and the model is
    // not asked to choose from an empty list.
    EXPECT_EQ(choose(test_engine, "Zebra", "xylophone"), std::nullopt);
    EXPECT_EQ(engine::testing::chat_requests_when(server, 1).size(), 1u);
  }
  // Covers both blocks above: where there was nothing to choose between, no line is written.
  EXPECT_EQ(trace(), "");
}

TEST_F(IconWithEngine, TheAdapterPicksInTwoPassesOverTheSpacedNames) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // Candidate 2 ("hand-coins") is letter C first and, reversed, letter H.
  START_FAKE(server,
             FakeServerOptions{
                 .script = script({kPianoPictures},
                                  adapter_routes(R"([{"logprob":-0.05,"token":"C"},{"logprob":-4.0,"token":"A"}])",
                                                 R"([{"logprob":-0.05,"token":"H"},{"logprob":-4.0,"token":"A"}])"))});
  // With ten candidates, position i has letter i in the first pass and letter 9 - i in the second.
  // Position 2 is therefore C and then 9 - 2 = 7, which is H; both passes have to be read back to
  // the same glyph.
  TestEngine test_engine(engine::testing::endpoint_of(server));

  EXPECT_EQ(choose(test_engine), "hand-coins");
  // Only the pictures were asked of the chat model: once the adapter has picked, the choice
  // request is not sent.
  EXPECT_EQ(engine::testing::chat_requests_when(server, 1).size(), 1u);

  const auto passes = engine::testing::requests_to(server, "POST", "/completion");
  ASSERT_EQ(passes.size(), 2u);
  const std::string first = engine::testing::body_of(passes[0])["prompt"];
  const std::string second = engine::testing::body_of(passes[1])["prompt"];
  EXPECT_NE(first.find("# Evidence\nA tool called \"Piano lessons\". " + std::string(kPianoFor) +
                       "\n\n# Criterion\nWhich picture best stands for this tool on its icon?\n"),
            std::string::npos);
  // The adapter reads spaced names; the answer keeps the glyph's own.
  EXPECT_NE(first.find("\nA. piano: piano, music,"), std::string::npos);
  EXPECT_NE(first.find("\nC. hand coins: hand, coin,"), std::string::npos);
  EXPECT_NE(first.find("\nE. keyboard music: keyboard,"), std::string::npos);
  // The last candidate, "ad", leads the second prompt, which shows that the list itself was
  // reversed and not just the letters.
  EXPECT_NE(second.find("\nA. ad: ad, advert,"), std::string::npos);
  EXPECT_NE(second.find("\nH. hand coins: hand, coin,"), std::string::npos);

  // The trace is parsed as one JSON value, which works only while it holds a single line; the last
  // check of this test makes sure of that.
  const json::Value line = parse(trace());
  EXPECT_EQ(line["step"], "icon");
  EXPECT_EQ(line["chosen"], "hand-coins");
  EXPECT_EQ(line["chosen_by"], "the decision adapter");
  EXPECT_EQ(line["offered"], json::Value(kPianoOffered));
  ASSERT_TRUE(line["probability"].is_number_float());
  // e^-0.05 is about 0.95 and e^-4 about 0.02, so the leading letter far outweighs the other in
  // both passes. The test asks for more than a half and does not fix the exact figure.
  const double p = line["probability"].get<double>();
  EXPECT_GT(p, 0.5);
  EXPECT_LE(p, 1.0);
  // Two decimals, as people are shown it.
  EXPECT_DOUBLE_EQ(p * 100.0, std::round(p * 100.0));
  EXPECT_EQ(trace().find("\n"), trace().size() - 1);
}

TEST_F(IconWithEngine, ALowConfidenceIsStillTheAdaptersPick) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // Ten nearly equal letters; D (candidate 3) first, reversed G, a little ahead.
  auto flat = [](char lead) {
    std::string list = "[";
    for (char letter = 'A'; letter <= 'J'; ++letter)
      list += std::string(letter == 'A' ? "" : ",") + R"({"logprob":)" + (letter == lead ? "-2.2" : "-2.3") +
              R"(,"token":")" + letter + "\"}";
    return list + "]";
  };
  // Position 3 is D in the first pass and 9 - 3 = 6, or G, in the second. No chat answer for a
  // choice is scripted, since a weak pick must not be handed on to the model.
  START_FAKE(server, FakeServerOptions{.script = script({kPianoPictures}, adapter_routes(flat('D'), flat('G')))});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  EXPECT_EQ(choose(test_engine), "file-music");
  const json::Value line = parse(trace());
  EXPECT_EQ(line["chosen_by"], "the decision adapter");
  // The low figure is written down as it is, so a reader of the trace can tell a narrow pick from
  // a clear one.
  EXPECT_LT(line["probability"].get<double>(), 0.2);
}

// The adapter gives nothing: absent, failing or stalling, the model picks.
TEST_F(IconWithEngine, WhenTheAdapterGivesNothingTheModelPicks) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // In the first case an adapter is listed, but its path is not taken for a decision adapter. In
  // the second the first pass did answer with A, which would be "piano"; half a result is thrown
  // away and not used. "book" as the model's pick tells the two apart.
  const struct {
    const char* what;
    std::string routes;
  } cases[] = {
      {"no decision adapter loaded",
       R"("GET /lora-adapters":{"json":[{"id":0,"path":"/models/quorvel-writer.gguf","scale":0.0}]})"},
      {"the second pass dropped",
       R"("GET /lora-adapters":{"json":[{"id":0,"path":"/models/tarvo.gguf","scale":0.0}]},)"
       R"("POST /completion":[{"top_logprobs":[{"logprob":-0.1,"token":"A"}]},{"drop":true}])"},
      {"the first pass stalls past the limit",
       R"("GET /lora-adapters":{"json":[{"id":0,"path":"/models/tarvo.gguf","scale":0.0}]},)"
       R"("POST /completion":{"delay_ms":30000,"top_logprobs":[{"logprob":-0.1,"token":"A"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "trace.jsonl");
    START_FAKE(server, FakeServerOptions{.script = script({kPianoPictures, choice_answer(R"("book")")}, c.routes)});
    engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
    // Replaces the usual request limit with the one for stall tests, so that the delay of 30
    // seconds runs into it and the test need not wait it out.
    endpoint.request_timeout = engine::testing::kStallTestLimit;
    TestEngine test_engine(endpoint);
    EXPECT_EQ(choose(test_engine), "book");
    EXPECT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u);
    // The line is the same as with the adapter off: a failed attempt leaves no mark of its own in
    // the trace.
    EXPECT_EQ(trace(), model_trace("book"));
  }
}

// A server that stalls or breaks off mid-answer costs at most the request
// limit per request and never the icon: the rules carry on.
TEST_F(IconWithEngine, StallsAndDroppedAnswers) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  const std::string name = "Weekly glasses";
  const std::string what_for = "an anchor for the boat";
  // What the rules give without any nouns, which is what remains when the pictures request fails.
  // The text is copied, so it outlives the temporary list.
  const auto fallback = builder::icon_candidates({}, name, what_for).front().text;
  // The failures come at different moments: before the first byte, between chunks of 8 bytes, and
  // after 12 bytes. In the last case only the pictures fail, and the model can still pick
  // "anchor", which is offered because of what the tool is for.
  const struct {
    const char* what;
    std::string pictures;
    std::string choice;
    std::string chosen;
  } cases[] = {
      {"both stall before answering", R"({"delay_ms":30000,"content":"{}"})", R"({"delay_ms":30000,"content":"{}"})",
       fallback},
      {"both stall mid-answer", R"({"chunk_bytes":8,"chunk_delay_ms":30000,"content":"{}"})",
       R"({"chunk_bytes":8,"chunk_delay_ms":30000,"content":"{}"})", fallback},
      {"both dropped mid-answer", R"({"drop_after_bytes":12,"content":"{}"})",
       R"({"drop_after_bytes":12,"content":"{}"})", fallback},
      {"only the pictures dropped", R"({"drop":true})", choice_answer(R"("anchor")"), "anchor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    START_FAKE(server, FakeServerOptions{.script = script({c.pictures, c.choice})});
    engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
    // The limit holds for each request by itself, so a case where both stall takes about twice
    // this long.
    endpoint.request_timeout = engine::testing::kStallTestLimit;
    TestEngine test_engine(endpoint);
    EXPECT_EQ(choose(test_engine, name, what_for), c.chosen);
    // No grammar retry after a request that got no whole answer.
    EXPECT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u);
  }
}

}  // namespace

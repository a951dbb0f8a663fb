// The event-stream reader of streamed chat answers and its UTF-8 decoding,
// fed piece by piece as the HTTP client hands the body over.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/chat_stream.hpp"

namespace {

namespace engine = quorvel::engine;
namespace json = quorvel::core::json;
using engine::ChatStreamReader;
using engine::Utf8StreamDecoder;

// Feeds bytes to Utf8StreamDecoder and ChatStreamReader in chosen pieces and checks that the cuts
// make no difference where they should not. The decoder turns bytes into valid UTF-8 and holds an
// unfinished character between calls. The reader collects lines from the pieces, takes the answer
// and reasoning text out of the JSON events, and notes the end marker, errors and the finish
// reason. Both build up state from call to call, so each case starts with a new object. The last
// tests limit how much of an unended line may wait in memory.
const std::string kFffd = "\xEF\xBF\xBD";

// One decoder takes all the pieces in turn and appends to the same string. finish() then replaces
// a character left incomplete: "ab" followed by E2 82 comes out as "ab" and one replacement
// character.
std::string decode_pieces(const std::vector<std::string>& pieces, bool finish = true) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (const std::string& piece : pieces) decoder.decode(piece, out);
  if (finish) decoder.finish(out);
  return out;
}

// The argument is put in as JSON text, so a string needs its own quotes and escapes: "\"a\"" gives
// the content a. The two line feeds end the data line and add the blank line that closes the
// event, so events can be joined directly.
std::string content_event(std::string_view content_json) {
  return "data: {\"choices\":[{\"delta\":{\"content\":" + std::string(content_json) +
         "},\"finish_reason\":null,\"index\":0}],\"object\":\"chat.completion.chunk\"}\n\n";
}

// ---------------------------------------------------------------- UTF-8

TEST(Utf8StreamDecoder, ACharacterSplitAnywhereIsDecodedWhole) {
  // The text mixes characters of one, two, three and four bytes, 13 bytes in all, so the cuts fall
  // at every place inside each length.
  const std::string text = "a\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x99\x82z";  // é, €, 🙂
  // The bounds include 0 and the full size, where one of the two pieces is empty.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(decode_pieces({text.substr(0, cut), text.substr(cut)}), text) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  // The harshest split: each byte becomes a piece of its own.
  for (char c : text) bytes.emplace_back(1, c);
  EXPECT_EQ(decode_pieces(bytes), text);
  // Empty pieces in between change nothing.
  EXPECT_EQ(decode_pieces({"\xF0\x9F", "", "\x99", "", "\x82"}), "\xF0\x9F\x99\x82");
}

// Bytes that begin a valid character but are then broken off give one replacement together, and a
// byte that cannot continue them starts anew. F0 9F 98 before "A" gives one. ED A0 80 gives three,
// because A0 may not follow ED, and neither A0 nor 80 can begin a character.
TEST(Utf8StreamDecoder, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    // Several cases repeat the same bytes cut differently. The result must not depend on where a
    // piece ends.
    std::vector<std::string> pieces;
    std::string expected;
  };
  // Some literals are split in two because a hex escape takes in all hex digits after it: "\x98A"
  // would be read as one escape, not as a byte and the letter A.
  const std::vector<Case> cases = {
      {{"\xC3("}, kFffd + "("},
      {{"\xC3", "("}, kFffd + "("},
      {{"\xF0\x9F\x98"
        "A"},
       kFffd + "A"},
      {{"\xF0\x9F",
        "\x98"
        "A"},
       kFffd + "A"},
      {{"\xF0", "\x9F", "\x98", "A"}, kFffd + "A"},
      {{"\xC0\xAF"}, kFffd + kFffd},              // overlong form
      {{"\xED\xA0\x80"}, kFffd + kFffd + kFffd},  // a surrogate
      {{"\xED", "\xA0\x80"}, kFffd + kFffd + kFffd},
      {{"\xF4\x90\x80\x80"}, kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {{"\x80"
        "a\xFF"},
       kFffd + "a" + kFffd},
      {{"ab\xE2\x82"}, "ab" + kFffd},  // cut off by the end of the stream
      {{"\xE2\x82", "\xE2\x82\xAC"}, kFffd + "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& p : c.pieces) shown += "[" + p + "]";
    EXPECT_EQ(decode_pieces(c.pieces), c.expected) << shown;
  }
}

TEST(Utf8StreamDecoder, HoldsAnIncompleteEndUntilTheNextPiece) {
  Utf8StreamDecoder decoder;
  std::string out;
  // E2 82 is the start of a three-byte character. Only the x may come out now; a replacement here
  // would spoil the character that AC completes.
  decoder.decode("x\xE2\x82", out);
  EXPECT_EQ(out, "x");
  decoder.decode("\xAC", out);
  EXPECT_EQ(out, "x\xE2\x82\xAC");
}

// ---------------------------------------------------------------- lines and events

struct StreamCase {
  const char* name;
  // Each string is one feed() call, so the borders between them are part of the case.
  std::vector<std::string> pieces;
  std::string answer;
  std::string reasoning;
};

// GoogleTest finds this by argument type and prints the name when a case fails, instead of the
// bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class ChatStreamLines : public ::testing::TestWithParam<StreamCase> {};

// There is no call to close the stream: the results are read straight after the last piece, so
// text still waiting for its line feed does not count.
TEST_P(ChatStreamLines, Reads) {
  const StreamCase& c = GetParam();
  ChatStreamReader reader;
  for (const std::string& piece : c.pieces) reader.feed(piece);
  EXPECT_EQ(reader.answer(), c.answer);
  EXPECT_EQ(reader.reasoning(), c.reasoning);
}

const std::string kA = content_event("\"a\"");
const std::string kB = content_event("\"b\"");

// In LinesAfterDoneWaitForTheNextPiece the first feed reads "a" and stops at the marker with the
// second event kept; the ping then starts the reader again and "b" is read, giving "ab".
// DoneInsideJsonIsNoMarker has quotes around [DONE], which makes it a JSON string and not the
// marker. UnendedLastLineIsNotRead cuts off both line feeds of the second event, so its line never
// ends. In the last case two characters are split between pieces, inside a JSON string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatStreamLines,
    ::testing::Values(
        StreamCase{"ContentThenDone", {kA + kB + "data: [DONE]\n\n"}, "ab", ""},
        StreamCase{"CarriageReturnLineEnds",
                   {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"
                    "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n"},
                   "ab",
                   ""},
        // The end marker stops the lines of what has arrived; what follows it
        // waits for the next piece, and the end of the body leaves it unread.
        StreamCase{"DoneStopsThisPiece", {kA + "data: [DONE]\n\n" + kB}, "a", ""},
        StreamCase{"DoneWithoutBlank", {kA + "data:[DONE]\n" + kB}, "a", ""},
        StreamCase{"DoneWithSpacesAndCarriageReturn", {kA + "  data:   [DONE]  \r\n" + kB}, "a", ""},
        StreamCase{"DoneAfterRepeatedDataPrefix", {kA + "data:data: [DONE]\n" + kB}, "a", ""},
        StreamCase{"LinesAfterDoneWaitForTheNextPiece", {kA + "data: [DONE]\n\n" + kB, ": ping\n"}, "ab", ""},
        StreamCase{"DoneInsideJsonIsNoMarker", {"data: \"[DONE]\"\n" + kA}, "a", ""},
        StreamCase{"UnendedLastLineIsNotRead", {kA + kB.substr(0, kB.size() - 2)}, "a", ""},
        StreamCase{"OtherLinesAreSkipped",
                   {": comment\nevent: message\nid: 7\nretry: 10\n\ndata\ndata:\ndata: hello\n" + kA},
                   "a",
                   ""},
        StreamCase{"LeadingUnicodeSpaceIsTrimmed",
                   {"\xC2\xA0\xE2\x80\x83"
                    "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\xE2\x80\x83\n"},
                   "a",
                   ""},
        StreamCase{"ReasoningAndContentInOneEvent",
                   {"data: {\"choices\":[{\"delta\":{\"content\":\"c\",\"reasoning_content\":\"r\"}}]}\n"},
                   "c",
                   "r"},
        StreamCase{"OnlyReasoning",
                   {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think\"}}]}\n",
                    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"ing\"}}]}\n"},
                   "",
                   "thinking"},
        StreamCase{"NullRoleAndNumbersAddNothing",
                   {"data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
                    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n"
                    "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n" +
                    kA},
                   "a",
                   ""},
        StreamCase{"OnlyTheFirstChoiceCounts",
                   {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}]}\n"},
                   "a",
                   ""},
        StreamCase{"EscapesAreDecoded",
                   {content_event(R"("\"q\" \\ \/ \n\t \u00e9 \ud83d\ude42")")},
                   "\"q\" \\ / \n\t \xC3\xA9 \xF0\x9F\x99\x82",
                   ""},
        StreamCase{"TwoEventsInOnePieceAndOneSplitOverTwo", {kA + kB + kA.substr(0, 20), kA.substr(20)}, "aba", ""},
        StreamCase{"MultiByteCharacterSplitBetweenPieces",
                   {"data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3", "\xA9 \xE2\x82", "\xAC\"}}]}\n"},
                   "caf\xC3\xA9 \xE2\x82\xAC",
                   ""}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The end marker and an error are noted separately: a stream may have either, both or neither.
struct EndCase {
  const char* name;
  std::vector<std::string> pieces;
  // True only when the end marker was read. A stream that just stops leaves it false, which tells
  // a full answer from one cut short.
  bool done;
  // No value means that no error was reported.
  std::optional<std::string> error;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ChatStreamEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChatStreamEnds, Reads) {
  const EndCase& c = GetParam();
  ChatStreamReader reader;
  for (const std::string& piece : c.pieces) reader.feed(piece);
  EXPECT_EQ(reader.done(), c.done);
  EXPECT_EQ(reader.error(), c.error);
}

// An error may come as a data event with a top-level "error" key or on a line starting with
// "error:". The text is the message if there is one, else the string itself, else the error object
// as JSON, as in {"code":500}. A line that is not JSON is taken as it stands without its line end,
// and an empty one gives "no message". Later errors do not replace the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatStreamEnds,
    ::testing::Values(
        EndCase{"Done", {kA + "data: [DONE]\n\n"}, true, std::nullopt},
        EndCase{"NoDone", {kA + kB}, false, std::nullopt},
        EndCase{"DoneInsideJsonIsNoEnd", {"data: \"[DONE]\"\n"}, false, std::nullopt},
        EndCase{"ErrorEvent",
                {kA + "data: {\"error\":{\"code\":500,\"message\":\"context full\",\"type\":\"server_error\"}}\n\n"},
                false,
                "context full"},
        EndCase{"ErrorLineThenDone",
                {"error: {\"code\":400,\"message\":\"bad grammar\",\"type\":\"invalid_request_error\"}\n\n",
                 "data: [DONE]\n\n"},
                true,
                "bad grammar"},
        EndCase{"ErrorLineWrapped", {"error: {\"error\":{\"message\":\"wrapped\"}}\n"}, false, "wrapped"},
        EndCase{"ErrorAsText", {"data: {\"error\":\"plain words\"}\n"}, false, "plain words"},
        EndCase{"ErrorWithoutMessage", {"data: {\"error\":{\"code\":500}}\n"}, false, "{\"code\":500}"},
        EndCase{"ErrorLineNotJson", {"error: the slot was lost\r\n"}, false, "the slot was lost"},
        EndCase{"EmptyErrorLine", {"error:\n"}, false, "no message"},
        EndCase{"FirstErrorCounts", {"error: one\nerror: two\n"}, false, "one"},
        // A key merely called "error" deeper down is not the server's error.
        EndCase{
            "NestedErrorKeyIsContent", {content_event("\"a\"") + "data: {\"x\":{\"error\":1}}\n"}, false, std::nullopt},
        EndCase{"EventNameErrorAloneIsNoError", {"event: error\n"}, false, std::nullopt}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(ChatStreamReader, ALongErrorMessageIsCut) {
  ChatStreamReader reader;
  // The x is one byte, so size() in bytes equals the limit in characters. The limit has to stay
  // below 2000 for this input to be cut at all.
  reader.feed("error: " + std::string(2000, 'x') + "\n");
  ASSERT_TRUE(reader.error());
  EXPECT_EQ(reader.error()->size(), quorvel::engine::kMaxStreamErrorChars);
}

// Why the answer ended comes in the last chunk; the pieces before it carry
// null, which leaves what an earlier event said.
TEST(ChatStreamReader, TheFinishReasonIsTheLastOneGiven) {
  // The events are bare JSON; the loop below adds the "data: " prefix and the blank line.
  const struct {
    std::vector<std::string> events;
    // An empty string means that no reason was given.
    const char* finish_reason;
  } cases[] = {
      {{R"({"choices":[{"delta":{"content":"a"},"finish_reason":null}]})"}, ""},
      {{R"({"choices":[{"delta":{"content":"a"},"finish_reason":null}]})",
        R"({"choices":[{"delta":{},"finish_reason":"length"}],"timings":{"predicted_n":9}})"},
       "length"},
      {{R"({"choices":[{"finish_reason":"stop","delta":{}}]})", R"({"choices":[{"finish_reason":null}]})"}, "stop"},
      // Only the first choice counts.
      {{R"({"choices":[{"delta":{}},{"finish_reason":"length"}]})"}, ""},
      {{R"({"finish_reason":"length","choices":[]})"}, ""},
  };
  for (const auto& c : cases) {
    ChatStreamReader reader;
    std::string stream;
    for (const std::string& event : c.events) stream += "data: " + event + "\n\n";
    // The whole stream goes in at once, with the marker last, so done() must hold in each case. In
    // the case with "stop" followed by null, the null must not wipe out the reason.
    reader.feed(stream + "data: [DONE]\n\n");
    EXPECT_EQ(reader.finish_reason(), c.finish_reason) << stream;
    EXPECT_TRUE(reader.done());
  }
}

TEST(ChatStreamReader, AnEventSplitAtAnyByteReadsTheSame) {
  // The text has characters of two, three and four bytes, and the second event ends in a carriage
  // return and line feed, so the cuts also fall inside a character, between the two line-end bytes
  // and inside the marker.
  const std::string stream = content_event("\"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x99\x82\"") +
                             "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"\xE2\x82\xAC\"}}]}\r\n" +
                             "data: [DONE]\n\n";
  // Both ends are included, so the first or the second piece is empty once.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ChatStreamReader reader;
    reader.feed(stream.substr(0, cut));
    reader.feed(stream.substr(cut));
    EXPECT_EQ(reader.answer(), "d\xC3\xA9j\xC3\xA0 \xF0\x9F\x99\x82") << "cut at " << cut;
    EXPECT_EQ(reader.reasoning(), "\xE2\x82\xAC") << "cut at " << cut;
  }
}

// The reader checks each event itself instead of building a JSON value; it
// must take exactly the events the project's JSON reader takes, and find the
// same strings a JSON pointer finds.
TEST(ChatStreamReader, ReadsEventsAsTheJsonReaderDoes) {
  // No expected results are written here: json::parse gives them in the loop below, so a new
  // payload needs only its text. It must not hold a raw line feed, which would end the data line
  // early. The list covers repeated and escaped keys, wrong shapes, number forms, broken escapes
  // and nesting depth. An object around the brackets adds one level, so 126 and 127 brackets
  // inside it reach the same depths as 127 and 128 alone.
  const std::vector<std::string> payloads = {
      R"({"choices":[{"delta":{"content":"x"}}]})",
      R"( {"choices" : [ { "delta" : { "content" : "x" , "reasoning_content" : "y" } } ] } )",
      R"({"choices":[{"delta":{"content":"first","content":"last"}}]})",
      R"({"choices":[{"delta":{"content":"gone","content":7}}]})",
      R"({"choices":[{"delta":{"content":"old"}}],"choices":[{"delta":{}}]})",
      R"({"choices":[{"delta":{"content":"old"},"delta":{"reasoning_content":"new"}}]})",
      R"({"choices":{"0":{"delta":{"content":"by key"}}}})",
      R"({"choices":{"1":{"delta":{"content":"not zero"}}}})",
      R"({"choices":[{"delta":[{"content":"array delta"}]}]})",
      R"({"\u0063hoices":[{"delta":{"\u0063ontent":"escaped keys"}}]})",
      R"({"choices":[{"delta":{"content":"x"}}]} trailing)",
      R"({"choices":[{"delta":{"content":"x"}},]})",
      R"({"choices":[{"delta":{"content":"x"},}]})",
      R"({"choices":[{"delta":{"content":"x"}}]},)",
      R"({"choices":[{"delta":{"content":"x"}}],"n":1e400})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":1e-400})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":-0})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":01})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":1.})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":.5})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":-})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":123456789012345678901234567890})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":-9223372036854775809})",
      R"({"choices":[{"delta":{"content":"x"}}],"n":2.5E+3})",
      R"({"choices":[{"delta":{"content":"x"}}],"b":[true,false,null]})",
      R"({"choices":[{"delta":{"content":"x"}}],"b":tru})",
      R"({"choices":[{"delta":{"content":"x"}}],"b":nul})",
      R"({"choices":[{"delta":{"content":"\ud83d"}}]})",
      R"({"choices":[{"delta":{"content":"\ude42"}}]})",
      R"({"choices":[{"delta":{"content":"\ud83d\u0041"}}]})",
      R"({"choices":[{"delta":{"content":"\x"}}]})",
      R"({"choices":[{"delta":{"content":"\u12"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"tab\there\"}}]}",
      R"({"choices":[{"delta":{"content":"unended}}]})",
      R"({"choices":[{"delta":{"content":"x"}}])",
      R"({choices:[]})",
      R"({"choices":[{"delta":{"content":"x"}}]}{})",
      R"("just a string")",
      R"([{"choices":[{"delta":{"content":"x"}}]}])",
      R"(42)",
      R"({})",
      R"({"choices":[]})",
      R"({"choices":[{"delta":{"content":""}}]})",
      std::string(127, '[') + std::string(127, ']'),
      std::string(128, '[') + std::string(128, ']'),
      R"({"choices":[{"delta":{"content":"deep"}}],"x":)" + std::string(126, '[') + std::string(126, ']') + "}",
      R"({"choices":[{"delta":{"content":"deep"}}],"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
  };
  // In a JSON pointer the part 0 means the first element of an array but the key "0" of an object,
  // which is why the payload with choices as an object belongs in the list.
  static const json::Value::json_pointer kContent("/choices/0/delta/content");
  static const json::Value::json_pointer kReasoning("/choices/0/delta/reasoning_content");
  // A missing path and a value that is not a string both give an empty string, just as the reader
  // adds nothing for them. The check comes first because v is const and nothing can be created at
  // a missing path.
  auto string_at = [](const json::Value& v, const json::Value::json_pointer& p) {
    if (!v.contains(p) || !v[p].is_string()) return std::string();
    return v[p].get<std::string>();
  };
  for (const std::string& payload : payloads) {
    std::string expected_answer;
    std::string expected_reasoning;
    // For a payload that does not parse, both expected texts stay empty, so the reader's answer
    // must be the marker alone.
    if (auto value = json::parse(payload)) {
      expected_answer = string_at(*value, kContent);
      expected_reasoning = string_at(*value, kReasoning);
    }
    ChatStreamReader reader;
    reader.feed("data: " + payload + "\n");
    // A marker after each payload shows that a refused payload was skipped
    // and reading went on.
    reader.feed("data: {\"choices\":[{\"delta\":{\"content\":\"|\"}}]}\n");
    // For the payload with "first" and then "last" under the same key, the later one counts and
    // the answer is "last|".
    EXPECT_EQ(reader.answer(), expected_answer + "|") << payload;
    EXPECT_EQ(reader.reasoning(), expected_reasoning) << payload;
  }
}

// ---------------------------------------------------------------- the pending-line cap

TEST(ChatStreamReader, MemoryStaysFlatOnAStreamWithoutLineFeeds) {
  // The cap on waiting bytes, 1 MiB, is given to the constructor. The stream below is a hundred
  // times as long.
  constexpr std::size_t kCap = 1u << 20;
  ChatStreamReader reader(kCap);
  reader.feed(kA);
  const std::string piece(64 * 1024, 'x');
  std::size_t most_pending = 0;
  for (int i = 0; i < 1600; ++i) {  // 100 MiB
    reader.feed(piece);
    // The highest value over all rounds is kept, since a peak in the middle would not show at the
    // end.
    most_pending = std::max(most_pending, reader.pending_bytes());
  }
  // The limit allows one piece above the cap, because feed() may take in a whole piece before it
  // drops the line.
  EXPECT_LE(most_pending, kCap + piece.size());
  // The over-long line is dropped up to its line feed; reading goes on after it.
  reader.feed("still the same line " + kB.substr(0, 10));
  // The first 10 bytes of the second event were already fed as part of the over-long line. The
  // rest of it, up to its line feed, is dropped with that line, so "b" never appears and the next
  // event adds the second "a".
  reader.feed(kB.substr(10) + kA);
  EXPECT_EQ(reader.answer(), "aa");
  // The last piece ended with a line feed, so nothing may be left waiting.
  EXPECT_EQ(reader.pending_bytes(), 0u);
}

TEST(ChatStreamReader, ALongLineBelowTheCapIsReadWhole) {
  constexpr std::size_t kCap = 1u << 16;
  ChatStreamReader reader(kCap);
  // The 200 bytes left free are for the JSON around the text. It takes 108, so the line is 65444
  // bytes long, just under the cap of 65536.
  const std::string big(kCap - 200, 'y');
  const std::string event = content_event("\"" + big + "\"");
  // Pieces of 1000 bytes make the waiting line grow over 66 calls until it nearly reaches the cap,
  // without being dropped.
  for (std::size_t pos = 0; pos < event.size(); pos += 1000) reader.feed(event.substr(pos, 1000));
  EXPECT_EQ(reader.answer(), big);
}

TEST(ChatStreamReader, AMultiByteCharacterCutByTheCapDoesNotLeakIntoTheNextLine) {
  ChatStreamReader reader(16);
  // The line is already being dropped when the decoder still holds E2 82. AC in the next piece
  // completes that character, which has to vanish with its line and not end up before the next
  // event.
  reader.feed(std::string(40, 'z') + "\xE2\x82");  // over the cap, ending mid-character
  reader.feed("\xAC more\n");
  // This event is longer than 16 bytes too, yet it must be read: a line that comes whole in one
  // piece is not lost to the cap.
  reader.feed(kA);
  EXPECT_EQ(reader.answer(), "a");
}

}  // namespace

// Long texts cut into the chunks the synthesizer sends one at a time.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quorvel/synthesizer/text_chunks.hpp"

namespace {

struct ChunkCase {
  // Becomes part of the test's name through the generator at the end, so it must be unique and
  // made of letters, digits or underscores.
  const char* name;
  std::string text;
  // The limit in bytes, not characters.
  std::size_t max;
  std::vector<std::string> chunks;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChunkCase; failures then show the case's name.
void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

class ChunkText : public ::testing::TestWithParam<ChunkCase> {};

// Compares whole lists, so the number, order and exact bytes of the chunks must all agree.
TEST_P(ChunkText, Cuts) {
  const ChunkCase& c = GetParam();
  EXPECT_EQ(quorvel::synthesizer::chunk_text(c.text, c.max), c.chunks);
}

// In the first case "aaaa\nbbbb" takes 9 bytes, and a third line would make 9 + 1 + 4 = 14, over
// 10. The case one byte longer has 11 bytes, so it is rebuilt line by line and loses its carriage
// returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkText,
    ::testing::Values(
        ChunkCase{"ThreeLinesTwoChunks", "aaaa\nbbbb\ncccc", 10, {"aaaa\nbbbb", "cccc"}},
        ChunkCase{"LongLineStaysWhole", std::string(25, 'x'), 10, {std::string(25, 'x')}},
        ChunkCase{
            "LongLineBetweenShortOnes", "ab\n" + std::string(12, 'y') + "\ncd", 10, {"ab", std::string(12, 'y'), "cd"}},
        ChunkCase{"ExactlyTheMaximumStaysWholeWithCarriageReturns", "ab\r\ncd\r\nef", 10, {"ab\r\ncd\r\nef"}},
        ChunkCase{"OneByteLongerLosesCarriageReturns", "ab\r\ncd\r\nefg", 10, {"ab\ncd\nefg"}},
        ChunkCase{"LastLineKeepsACarriageReturnWithoutLineFeed", "abcdef\nghij\r", 10, {"abcdef", "ghij\r"}},
        ChunkCase{"EmptyText", "", 10, {}}, ChunkCase{"SpacesOnly", "     ", 10, {}},
        ChunkCase{"BlankTextLongerThanTheMaximum", "   \n   \n   \n   ", 5, {"   ", "   ", "   "}},
        ChunkCase{"LineFeedsLongerThanTheMaximum", std::string(30, '\n'), 10, {}},
        ChunkCase{"EmptyLinesAtAChunkStartVanish", "abcdefgh\n\n\nxy\n\nz", 8, {"abcdefgh", "xy\n\nz"}},
        ChunkCase{"FinalLineFeedMakesNoEmptyLine", "abcd\nefgh\nijkl\n", 10, {"abcd\nefgh", "ijkl"}},
        ChunkCase{"BlankLastChunkIsDropped", "abcdefghij\n \n  ", 10, {"abcdefghij"}},
        ChunkCase{"CountsBytesNotCharacters",
                  "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9",
                  8,
                  {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

}  // namespace

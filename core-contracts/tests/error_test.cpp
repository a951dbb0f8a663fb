#include "quorvel/core/error.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

using quorvel::core::CoreError;
using quorvel::core::core_error_debug;
using quorvel::core::format_core_error;
using quorvel::core::shown_text;

TEST(CoreError, DisplayTexts) {
  struct Case {
    CoreError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {CoreError::inference("no model"), "Inference error: no model", "Inference(\"no model\")"},
      {CoreError::connector("web.weather", "timed out"), "Connector error (web.weather): timed out",
       "Connector { connector_id: \"web.weather\", message: \"timed out\" }"},
      {CoreError::validation("bad"), "Validation error: bad", "Validation(\"bad\")"},
      {CoreError::manifest_approval("x"), "Manifest approval error: x", "ManifestApproval(\"x\")"},
      {CoreError::storage("disk"), "Storage error: disk", "Storage(\"disk\")"},
      {CoreError::media_pipeline("m"), "Media pipeline error: m", "MediaPipeline(\"m\")"},
      {CoreError::sync("s"), "Sync error: s", "Sync(\"s\")"},
      // A conflict is a Sync error to every reader of its text.
      {CoreError::sync_conflict("s"), "Sync error: s", "Sync(\"s\")"},
      {CoreError::process("cannot start tesseract: No such file or directory (os error 2)"),
       "Process error: cannot start tesseract: No such file or directory (os error 2)",
       "Process(\"cannot start tesseract: No such file or directory (os error 2)\")"},
      {CoreError::not_found("There is no tool t1 on this computer."), "There is no tool t1 on this computer.",
       "NotFound(\"There is no tool t1 on this computer.\")"},
      {CoreError::cannot_plan("That goal needs a folder."), "That goal needs a folder.",
       "CannotPlan(\"That goal needs a folder.\")"},
      // No quotes or escapes are added to the display text; the debug form escapes.
      {CoreError::not_found("a\"b\\c\nd\te"), "a\"b\\c\nd\te", "NotFound(\"a\\\"b\\\\c\\nd\\te\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_core_error(c.error), c.display);
    EXPECT_EQ(core_error_debug(c.error), c.debug);
  }
}

TEST(CoreError, StorageFromMissingFile) {
  std::error_code ec(ENOENT, std::system_category());
  auto e = quorvel::core::storage_error_from_io(ec);
  EXPECT_EQ(e.kind(), CoreError::Kind::Storage);
  const std::string text = format_core_error(e);
  EXPECT_TRUE(text.starts_with("Storage error: ")) << text;
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  // The number goes with the error; the same words from elsewhere have none.
  EXPECT_EQ(e.os_error(), ENOENT);
  const CoreError worded = CoreError::storage(e.text());
  EXPECT_EQ(worded.os_error(), 0);
  EXPECT_NE(worded, e);
  EXPECT_EQ(quorvel::core::storage_error_from_io(std::make_error_code(std::errc::file_exists)).os_error(), EEXIST);
}

// A mark is the maker's word on what failed: it leaves the kind and the
// texts as they are, goes with every copy, and makes another error of the
// same words.
TEST(CoreError, AMarkKeepsTheWordsAndTravelsWithTheError) {
  using Mark = CoreError::Mark;
  for (const Mark mark :
       {Mark::Conflict, Mark::Taken, Mark::OverLimit, Mark::TooLong, Mark::CutOff, Mark::Unreadable, Mark::Stopped,
        Mark::Worded}) {
    const CoreError plain = CoreError::validation("Nothing was kept.");
    const CoreError marked = CoreError::validation("Nothing was kept.").marked(mark);
    EXPECT_EQ(marked.kind(), CoreError::Kind::Validation);
    EXPECT_EQ(format_core_error(marked), format_core_error(plain));
    EXPECT_EQ(core_error_debug(marked), core_error_debug(plain));
    EXPECT_EQ(plain.mark(), Mark::None);
    EXPECT_NE(marked, plain);
    const quorvel::core::Result<int> passed = std::unexpected(marked);
    const quorvel::core::Result<void> passed_on = std::unexpected(passed.error());
    EXPECT_EQ(passed_on.error().mark(), mark);
    EXPECT_EQ(passed_on.error(), marked);
    EXPECT_EQ(marked.is_conflict(), mark == Mark::Conflict);
    // Only a worded error is shown without its kind's lead.
    EXPECT_EQ(shown_text(marked), mark == Mark::Worded ? "Nothing was kept." : "Validation error: Nothing was kept.");
  }
  EXPECT_EQ(shown_text(CoreError::not_found("There is no tool here.")), "There is no tool here.");
  EXPECT_EQ(CoreError::sync_conflict("s"), CoreError::sync("s").marked(CoreError::Mark::Conflict));
}

TEST(CoreResult, ComparesAndCarriesItsErrorLikeTheStandardType) {
  using quorvel::core::Result;
  const Result<int> five = 5;
  const Result<int> failed = std::unexpected(CoreError::storage("disk"));
  EXPECT_EQ(five, Result<int>(5));
  EXPECT_NE(five, Result<int>(6));
  EXPECT_NE(five, failed);
  EXPECT_EQ(failed, Result<int>(std::unexpected(CoreError::storage("disk"))));
  EXPECT_NE(failed, Result<int>(std::unexpected(CoreError::sync("disk"))));
  EXPECT_NE(CoreError::sync("disk"), CoreError::sync_conflict("disk"));
  EXPECT_EQ(five, 5);
  // What a library hands back as the standard type becomes a Result as it is.
  const std::expected<int, CoreError> plain = std::unexpected(CoreError::not_found("t1"));
  const Result<int> taken = plain;
  EXPECT_EQ(taken.error(), CoreError::not_found("t1"));
  EXPECT_TRUE(Result<void>().has_value());
}

// The speech and picture programs: where they are found, their command
// lines, what their output becomes, and the limit on a run.

#include "quorvel/media/programs.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quorvel/media/media_tools.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

// Stands small shell scripts in for the speech and picture programs, so a test can see the
// arguments, working folder and environment a run hands over, and can make a run fail or outlast
// its limit. The helper creates the parent folders, puts the body after a `#!/bin/sh` line and
// sets the execute bits, without which the script could not be started. The runners get their
// program by explicit path, while the set-up test steers the lookups through environment variables
// held by scoped guards. One test runs a real Tesseract where the build names one.
fs::path script(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  quorvel::testing::write_file(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
  return file;
}

TEST(Transcript, OutputBecomesOneLine) {
  // Taking out the marker leaves the spaces on both sides of it, hence the two spaces in "Buy milk
  // today". The lone byte E9 is not valid UTF-8 and comes back as U+FFFD (EF BF BD).
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" Hello\n\nthere. \n", "Hello there."},
      {"  first\r\n second  \r\n", "first second"},
      {"[BLANK_AUDIO]\n", ""},
      {"[BLANK_AUDIO]\n [BLANK_AUDIO] \n", ""},
      {"Buy milk [BLANK_AUDIO] today", "Buy milk  today"},
      {"caf\xe9", "caf\xEF\xBF\xBD"},
  };
  for (const auto& [output, transcript] : cases) EXPECT_EQ(clean_transcript(output), transcript) << output;
}

TEST(Transcript, WhatCountsAsNoWords) {
  // A bracketed remark counts as no words only when it is the whole text: "(laughs) then" has a
  // word after the closing bracket.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},           {"(music)", true}, {"[inaudible]", true}, {"(laughs) then", false},
      {"Buy milk.", false}, {"[x) y", false},
  };
  for (const auto& [text, none] : cases) EXPECT_EQ(transcript_has_no_words(text), none) << text;
}

TEST(SpeechProgram, ItsCommandLineAndWhatBecomesOfItsOutput) {
  TempDir dir;
  // `printf '%s\n' "$@"` writes one argument a line, so a split or joined argument would show in
  // the comparison below.
  const fs::path whisper = script(dir / "bin" / "whisper" / "whisper-cli",
                                  "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                  "pwd > \"$(dirname \"$0\")/cwd\"\n"
                                  "printf ' Hello\\n\\nthere. \\n'\n");
  const auto transcript = run_speech_program(whisper, dir / "model.bin", dir / "note.wav", 20s);
  ASSERT_TRUE(transcript.has_value());
  EXPECT_EQ(*transcript, "Hello there.");
  // `-nt` and `-np` keep timestamps and whisper-cli's own messages out of the output, which is
  // taken as the transcript.
  EXPECT_EQ(quorvel::testing::read_file(dir / "bin" / "whisper" / "args"),
            "-m\n" + (dir / "model.bin").string() + "\n-f\n" + (dir / "note.wav").string() + "\n-nt\n-np\n");
  EXPECT_EQ(quorvel::testing::read_file(dir / "bin" / "whisper" / "cwd"), (dir / "bin" / "whisper").string() + "\n");

  // A run that fails, one past its limit, and a program that is not there.
  const fs::path failing = script(dir / "failing", "echo words; exit 1\n");
  // The script prints "words" before it exits with 1, so this also shows that the output of a
  // failed run is dropped.
  EXPECT_EQ(run_speech_program(failing, "m", "w", 20s), std::nullopt);
  // `exec` makes the sleep the very process that was started; as a child of the shell it could
  // outlive a kill and hold the output pipe open.
  const fs::path slow = script(dir / "slow", "exec sleep 30\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_speech_program(slow, "m", "w", 300ms), std::nullopt);
  // Ten seconds leaves a slow machine ample room over the 300 ms limit, yet is far below the 30 s
  // sleep, so a run that was merely waited out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(run_speech_program(dir / "missing", "m", "w", 20s), std::nullopt);
}

TEST(PictureProgram, ItsCommandLineAndWhatBecomesOfItsOutput) {
  TempDir dir;
  const fs::path tesseract =
      script(dir / "tesseract", "printf '%s\\n' \"$@\" > \"" + (dir / "args").string() +
                                    "\"\nprintf '%s' \"$OMP_THREAD_LIMIT\" > \"" + (dir / "threads").string() +
                                    "\"\nprintf '\\n\\n  Total 42\\nPaid  \\n\\n'\n");
  // Unlike a transcript, a picture's text keeps its line breaks; only the blank space around the
  // whole goes.
  EXPECT_EQ(run_picture_program(tesseract, dir / "receipt.png", 20s), "Total 42\nPaid");
  // `stdout` in place of an output name makes Tesseract print the text, and `--psm 4` has it
  // assume a single column.
  EXPECT_EQ(quorvel::testing::read_file(dir / "args"), (dir / "receipt.png").string() + "\nstdout\n--psm\n4\n");
  EXPECT_EQ(quorvel::testing::read_file(dir / "threads"), "1");
  const fs::path failing = script(dir / "failing", "echo text; exit 1\n");
  EXPECT_EQ(run_picture_program(failing, dir / "receipt.png", 20s), std::nullopt);
  const fs::path slow = script(dir / "slow", "exec sleep 30\n");
  EXPECT_EQ(run_picture_program(slow, dir / "receipt.png", 300ms), std::nullopt);
}

TEST(PictureProgram, TesseractReadsAPictureOfText) {
#ifndef QUORVEL_TESSERACT
  GTEST_SKIP() << "tesseract is not installed (scripts/install-deps.sh installs it)";
#else
  const auto text = run_picture_program(QUORVEL_TESSERACT, fs::path(QUORVEL_MEDIA_TEST_DATA) / "receipt.png", 60s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Corner Shop\nTotal 12.50");
#endif
}

TEST(MediaSetUp, WhereTheProgramsAndTheModelAreFound) {
  TempDir dir;
  // Nothing beside the program but what the test lays out under its own
  // application folder.
  EnvGuard data("XDG_DATA_HOME", (dir / "data").string());
  EnvGuard models("QUORVEL_MODELS_DIR", (dir / "models").string());
  // A setting that names no file is passed over for whisper-cli, so the lookup moves on to the
  // application folder once a script is there.
  EnvGuard named("WHISPER_CLI_PATH", (dir / "nowhere" / "whisper-cli").string());
  EnvGuard picture("TESSERACT_CLI_PATH", "");
  EXPECT_EQ(find_whisper_cli(), std::nullopt);
  const fs::path beside = script(dir / "data" / "Quorvel" / "bin" / "whisper" / "whisper-cli", "");
  EXPECT_EQ(find_whisper_cli(), beside);
  const fs::path chosen = script(dir / "mine" / "whisper-cli", "");
  {
    EnvGuard set("WHISPER_CLI_PATH", chosen.string());
    EXPECT_EQ(find_whisper_cli(), chosen);
  }

  // The picture reader: its setting when it names one (not tested), else
  // the one on PATH, else none.
  const fs::path on_path = script(dir / "path" / "tesseract", "");
  // Replaces PATH as a whole, so a Tesseract installed on the machine cannot be picked up.
  EnvGuard path("PATH", (dir / "path").string());
  const MediaTools tools = new_media_tools();
  EXPECT_EQ(tools.whisper_cli, beside);
  EXPECT_EQ(tools.tesseract_cli, on_path);
  ASSERT_NE(tools.media_lock, nullptr);
  // A copy of the tools holds the same lock object, not a new one.
  EXPECT_EQ(MediaTools(tools).media_lock, tools.media_lock);
  {
    EnvGuard unset("TESSERACT_CLI_PATH", std::nullopt);
    EXPECT_EQ(find_tesseract(), on_path);
    // Tesseract's setting is taken even though nothing exists at that path, unlike whisper-cli's.
    EnvGuard named("TESSERACT_CLI_PATH", (dir / "nowhere" / "tesseract").string());
    EXPECT_EQ(new_media_tools().tesseract_cli, dir / "nowhere" / "tesseract");
    // With the script gone from PATH, the empty setting below has nothing to fall back on.
    fs::remove(on_path);
    EnvGuard empty("TESSERACT_CLI_PATH", "");
    EXPECT_EQ(new_media_tools().tesseract_cli, std::nullopt);
  }

  EXPECT_EQ(speech_model_path(), std::nullopt);
  fs::create_directories(dir / "models");
  quorvel::testing::write_file(dir / "models" / std::string(kSpeechModelFile), "weights");
  EXPECT_EQ(speech_model_path(), dir / "models" / std::string(kSpeechModelFile));
}

}  // namespace
}  // namespace quorvel::media

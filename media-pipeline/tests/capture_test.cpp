// Capture processing: which route an item takes (media type, payload form,
// whether this computer's files may be read), what each route answers, the
// temporary recording, and the media lock.

#include "quorvel/media/capture.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "quorvel/core/base64.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

std::string wav_url(const std::string& bytes) {
  return "data:audio/wav;base64," + core::encode_base64(bytes);
}
const std::string kWav = "RIFF" + std::string(40, '\1');

class Capture : public ::testing::Test {
 protected:
  Capture()
      : models("QUORVEL_MODELS_DIR", (dir / "models").string()),
        data_home("XDG_DATA_HOME", (dir / "data").string()),
        named_whisper("WHISPER_CLI_PATH", std::nullopt),
        pool(ingest::NolkPaths{quorvel::testing::test_node(),
                               quorvel::testing::nolk_script_in(quorvel::testing::fake_nolk_folder())},
             ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 20s}) {
    ingest::use_nolk_pool(&pool);
    fs::create_directories(dir / "models");
    quorvel::testing::write_file(dir / "models" / std::string(kSpeechModelFile), "weights");
    // The stand-in speech program: keeps the recording it was given and
    // says what the test put in "say", ending with the code in "code".
    whisper = dir / "whisper-cli";
    const std::string d = dir.path().string();
    quorvel::testing::write_file(whisper, "#!/bin/sh\necho \"$4\" > " + d + "/wav-arg\n[ -f \"$4\" ] && cp \"$4\" " +
                                              d + "/wav-copy\ncat " + d + "/say\nexit $(cat " + d + "/code)\n");
    ::chmod(whisper.c_str(), 0755);
    say("Buy milk.", 0);
    tools.whisper_cli = whisper;
  }
  ~Capture() override { ingest::use_nolk_pool(nullptr); }

  void say(const std::string& words, int code) {
    quorvel::testing::write_file(dir / "say", words);
    quorvel::testing::write_file(dir / "code", std::to_string(code));
  }

  core::Result<std::string> capture(const std::string& type, const std::string& name, const std::string& payload,
                                    bool allow) {
    auto task = process_capture(tools, type, name, payload, allow);
    return core::block_on(std::move(task));
  }

  static std::string outcome(const core::Result<std::string>& got) {
    return got ? "text: " + *got : "error: " + core::format_core_error(got.error());
  }

  TempDir dir;
  EnvGuard models;
  EnvGuard data_home;
  EnvGuard named_whisper;
  ingest::NolkPool pool;
  fs::path whisper;
  MediaTools tools;
};

TEST_F(Capture, VoiceNotes) {
  const fs::path recording = dir / "memo.mp3";
  quorvel::testing::write_file(recording, "ID3 not checked");
  struct Case {
    std::string type;
    std::string name;
    std::string payload;
    bool allow;
    std::string expect;
  };
  const Case cases[] = {
      {"audio", "", "  Call the plumber  ", false, "text: Call the plumber"},
      {"voice_memo", "", wav_url(kWav), false, "text: Buy milk."},
      // The extension in any case makes a voice note of a document.
      {"document", "MEMO.WAV", wav_url(kWav), false, "text: Buy milk."},
      {"document", "n.Ogg", "typed words", false, "text: typed words"},
      {"audio", "", "data:audio/wav,plain", false, "error: Validation error: " + std::string(kRecordingFormText)},
      {"audio", "", "data:audio/wav;base64,UklG RkY=", false,
       "error: Validation error: " + std::string(kRecordingBrokenText)},
      {"audio", "", "data:audio/mpeg;base64," + core::encode_base64("ID3" + std::string(60, '\0')), false,
       "error: Validation error: " + std::string(kRecordingFormText)},
      {"audio", "", wav_url("RIFF" + std::string(39, '\0')), false,
       "error: Validation error: " + std::string(kRecordingFormText)},
      // A file of this computer, only for the desktop window: handed over
      // unchecked; for others the path is the text.
      {"audio", "", recording.string(), true, "text: Buy milk."},
      {"audio", "", recording.string(), false, "text: " + recording.string()},
      {"audio", "", recording.string() + std::string(600, ' '), true, "text: " + recording.string()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(capture(c.type, c.name, c.payload, c.allow)), c.expect) << c.payload.substr(0, 40);
  EXPECT_EQ(quorvel::testing::read_file(dir / "wav-arg"), recording.string() + "\n");
}

TEST_F(Capture, TheRecordingIsWrittenPrivatelyAndRemoved) {
  ASSERT_EQ(outcome(capture("voice_memo", "", wav_url(kWav), false)), "text: Buy milk.");
  const fs::path wav = std::string(core::unicode::trim(quorvel::testing::read_file(dir / "wav-arg")));
  EXPECT_TRUE(wav.filename().string().starts_with("quorvel_voice_")) << wav;
  EXPECT_EQ(wav.extension(), ".wav");
  EXPECT_EQ(quorvel::testing::read_file(dir / "wav-copy"), kWav);
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_FALSE(fs::exists(wav.parent_path()));
}

TEST_F(Capture, WhatTheSpeechProgramSays) {
  struct Case {
    std::string words;
    int code;
    std::string expect;
  };
  const Case cases[] = {
      {" Buy\n\nmilk. \n", 0, "text: Buy milk."},
      {"[BLANK_AUDIO]\n[BLANK_AUDIO]\n", 0, "error: Validation error: " + std::string(kNoWordsText)},
      {"(wind)", 0, "error: Validation error: " + std::string(kNoWordsText)},
      {"Buy milk.", 1, "error: Validation error: " + std::string(kRecordingFailedText)},
  };
  for (const Case& c : cases) {
    say(c.words, c.code);
    EXPECT_EQ(outcome(capture("audio", "", wav_url(kWav), false)), c.expect) << c.words;
  }
}

TEST_F(Capture, WithoutTheSpeechProgramOrItsModel) {
  const std::string no_program = "error: Media pipeline error: " + std::string(kNoSpeechProgramText);
  const std::string no_model = "error: Media pipeline error: " + std::string(kNoSpeechModelText);
  tools.whisper_cli.reset();
  EXPECT_EQ(outcome(capture("audio", "", wav_url(kWav), false)), no_program);
  // Typed words need no program.
  EXPECT_EQ(outcome(capture("audio", "", " typed ", false)), "text: typed");
  // One installed since start-up is found for the next note.
  {
    EnvGuard named("WHISPER_CLI_PATH", whisper.string());
    EXPECT_EQ(outcome(capture("audio", "", wav_url(kWav), false)), "text: Buy milk.");
  }
  // Without the model the note is refused before its data is looked at.
  tools.whisper_cli = whisper;
  fs::remove(dir / "models" / std::string(kSpeechModelFile));
  EXPECT_EQ(outcome(capture("audio", "", "data:audio/wav;base64,@@", false)), no_model);
  // One that was found at start-up and removed since fails to run.
  quorvel::testing::write_file(dir / "models" / std::string(kSpeechModelFile), "weights");
  tools.whisper_cli = dir / "removed-whisper-cli";
  EXPECT_EQ(outcome(capture("audio", "", wav_url(kWav), false)),
            "error: Validation error: " + std::string(kRecordingFailedText));
}

TEST_F(Capture, DocumentsPicturesAndText) {
  const fs::path file = dir / "statement.txt";
  quorvel::testing::write_file(file, "Bank rows");
  const std::string image = "data:image/png;base64," + core::encode_base64("#image");
  // A picture reader that reads nothing in this one.
  tools.tesseract_cli = dir / "tesseract";
  quorvel::testing::write_file(*tools.tesseract_cli, "#!/bin/sh\nprintf '  \\n'\n");
  ::chmod(tools.tesseract_cli->c_str(), 0755);
  struct Case {
    std::string type;
    std::string name;
    std::string payload;
    bool allow;
    std::string expect;
  };
  const Case cases[] = {
      // Read by the document reader: its text, trimmed.
      {"document", "notes.txt", "  Corner Shop|4.5  ", false, "text: Corner Shop|4.5"},
      {"document", "r.pdf", "data:application/pdf;base64," + core::encode_base64(" Total 42 "), false,
       "text: Total 42"},
      {"document", "", file.string(), true, "text: Bank rows"},
      // An outbox item naming a file is a document holding that path.
      {"document", "", file.string(), false, "text: " + file.string()},
      // Text the reader fails on, or reads as nothing, is the text as it came.
      {"document", "x.txt", "#error damaged\n", false, "text: #error damaged\n"},
      {"text_note", "", "  ", false, "text:   "},
      // A file's bytes the reader could not read are never the text.
      {"document", "x.bin", "data:application/octet-stream;base64," + core::encode_base64("#error damaged"), false,
       "error: Validation error: " + std::string(kFileUnreadableText)},
      // A picture, whatever its media type says, goes to the picture reader.
      {"document", "", image, false, "error: Validation error: " + std::string(kNoWordsInPictureText)},
      {"receipt_image", "", image, false, "error: Validation error: " + std::string(kNoWordsInPictureText)},
      {"receipt_image", "", "data:image/png;base64,@@", false,
       "error: Validation error: " + std::string(kPictureUnreadableText)},
      {"image", "", "  ", false, "error: Validation error: " + std::string(kPictureUnreadableText)},
      {"invoice", "", "#image\n  Corner Shop 12.50 ", false, "text: #image\n  Corner Shop 12.50"},
      // A file's bytes sent as bare base64 (the head of their data URL cut
      // off) are read as the file its name says it is.
      {"document", "r.pdf", core::encode_base64(" Total 42 "), false, "text: Total 42"},
      {"receipt_image", "scan.png", core::encode_base64("#image"), false,
       "error: Validation error: " + std::string(kNoWordsInPictureText)},
      // and never stand as the words of a row, whatever the name says.
      {"document", "notes.txt", core::encode_base64("%PDF-1.4\n%\xe2\xe3\n1 0 obj"), false,
       "error: Validation error: " + std::string(kFileUnreadableText)},
      {"text_note", "", core::encode_base64("\x89PNG\r\n\x1a\n-IHDR-picture"), false,
       "error: Validation error: " + std::string(kFileUnreadableText)},
      // Words that happen to be letters of base64 are words.
      {"text_note", "", "Rent", false, "text: Rent"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(capture(c.type, c.name, c.payload, c.allow)), c.expect) << c.payload;
}

// An archive is read whole or not at all: one holding more files than are
// read from it, or a file the reader kept only the start of, adds nothing,
// and the refusal says why; one read whole is its files' text.
TEST_F(Capture, AnArchiveReadOnlyInPartAddsNothing) {
  const auto archive = [](int files, const std::string& last) {
    core::json::Value parts = core::json::Value::array();
    for (int i = 1; i <= files; ++i)
      parts.push_back({{"address", i == files ? last : "p" + std::to_string(i)}, {"name", "r" + std::to_string(i)}});
    return "#parts " + core::json::to_text(parts).value() + "\n";
  };
  const std::string refused =
      "error: Validation error: Nothing was added: receipts.zip is longer than Quorvel reads "
      "from one file (250,000 characters, 250 rows of a sheet, or 12 files of an archive), "
      "so only a part of it could be read. Split it into smaller files and add each one.";
  EXPECT_EQ(outcome(capture("document", "receipts.zip", archive(13, "p13"), false)), refused);
  EXPECT_EQ(outcome(capture("document", "receipts.zip", archive(2, "cut:r2"), false)), refused);
  EXPECT_EQ(outcome(capture("document", "receipts.zip", archive(2, "p2"), false)),
            "text: # r1 (Part label)\nText of p1\n\n# r2 (Part label)\nText of p2");
}

// Without the document reader, a document's bytes are refused with what is
// missing named, never with "could not be read" alone; its typed text is
// still taken as it is.
TEST_F(Capture, ADocumentWithoutTheReaderNamesWhatIsMissing) {
  ingest::NolkPool none(std::unexpected(core::CoreError::not_found("node was not found beside the program or on PATH")),
                        ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 20s});
  ingest::use_nolk_pool(&none);
  const std::string pdf = "data:application/pdf;base64," + core::encode_base64("%PDF-1.4 Total 42");
  EXPECT_EQ(outcome(capture("document", "invoice.pdf", pdf, false)),
            "error: Media pipeline error: " + std::string(kNoDocumentReaderText) +
                ": node was not found beside the program or on PATH.");
  EXPECT_EQ(outcome(capture("document", "note.txt", "Corner Shop 4.50", false)), "text: Corner Shop 4.50");
  ingest::use_nolk_pool(&pool);
}

class RealPictureReader : public Capture {
 protected:
  void SetUp() override {
#ifndef QUORVEL_TESSERACT
    GTEST_SKIP() << "tesseract is not installed (scripts/install-deps.sh installs it)";
#else
    const fs::path real = quorvel::testing::real_nolk_folder();
    ASSERT_TRUE(fs::exists(real / "node_modules")) << "run scripts/front-end-deps.sh";
    reader.emplace(ingest::NolkPaths{quorvel::testing::test_node(), quorvel::testing::nolk_script_in(real)},
                   ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 60s});
    ingest::use_nolk_pool(&*reader);
#endif
  }
  void TearDown() override {
    ingest::use_nolk_pool(&pool);
  }

  const fs::path picture = fs::path(QUORVEL_MEDIA_TEST_DATA) / "receipt.png";
  std::optional<ingest::NolkPool> reader;
};

TEST_F(RealPictureReader, APictureIsReadFromItsDataUrlOrFromAFileOfThisComputer) {
#ifdef QUORVEL_TESSERACT
  const std::string url = "data:image/png;base64," + core::encode_base64(quorvel::testing::read_file(picture));
  const std::string read = "text: Corner Shop\nTotal 12.50";
  tools.tesseract_cli = fs::path(QUORVEL_TESSERACT);
  EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", url, false)), read);
  EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", picture.string(), true)), read);
  // Not from the desktop window: the path is only text.
  EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", picture.string(), false)), "text: " + picture.string());

  // Without a setting it is the tesseract on PATH.
  tools.tesseract_cli.reset();
  {
    EnvGuard setting("TESSERACT_CLI_PATH", std::nullopt);
    EnvGuard path("PATH", fs::path(QUORVEL_TESSERACT).parent_path().string());
    EXPECT_EQ(find_tesseract(), fs::path(QUORVEL_TESSERACT));
    EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", url, false)), read);
  }
#endif
}

TEST_F(RealPictureReader, WithNoPictureReaderAPictureIsRefused) {
#ifdef QUORVEL_TESSERACT
  const std::string url = "data:image/png;base64," + core::encode_base64(quorvel::testing::read_file(picture));
  const std::string refused = "error: Media pipeline error: " + std::string(kNoPictureReaderText);
  tools.tesseract_cli.reset();
  EnvGuard setting("TESSERACT_CLI_PATH", std::nullopt);
  EnvGuard path("PATH", (dir / "empty").string());
  EXPECT_EQ(find_tesseract(), std::nullopt);
  EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", url, false)), refused);
  EXPECT_EQ(outcome(capture("receipt_image", "receipt.png", picture.string(), true)), refused);
  EXPECT_EQ(outcome(capture("document", "scan.gif", url, false)), refused);
  // Typed words need no reader.
  EXPECT_EQ(outcome(capture("receipt_image", "", " Corner Shop 12.50 ", false)), "text: Corner Shop 12.50");
#endif
}

TEST_F(Capture, MediaJobsRunOneAtATimeAndEachWithinItsLimit) {
  // Each run marks itself running, notes whether another run is, holds
  // until released, and unmarks itself.
  const std::string d = dir.path().string();
  quorvel::testing::write_file(whisper,
                               "#!/bin/sh\n"
                               "ls " +
                                   d + "/running-* >/dev/null 2>&1 && touch " + d +
                                   "/overlap\n"
                                   "touch " +
                                   d + "/running-$$ " + d +
                                   "/started-$$\n"
                                   "while [ ! -f " +
                                   d +
                                   "/release ]; do sleep 0.01; done\n"
                                   "rm " +
                                   d + "/running-$$\necho words\n");
  auto first = std::async(std::launch::async, [&] { return capture("audio", "", wav_url(kWav), false); });
  auto second = std::async(std::launch::async, [&] { return capture("audio", "", wav_url(kWav), false); });
  auto started = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("started-")) ++n;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (started() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(started(), 1);
  EXPECT_FALSE(tools.media_lock->try_lock().owns_lock());
  quorvel::testing::write_file(dir / "release", "");
  EXPECT_EQ(outcome(first.get()), "text: words");
  EXPECT_EQ(outcome(second.get()), "text: words");
  EXPECT_EQ(started(), 2);
  EXPECT_FALSE(fs::exists(dir / "overlap"));

  // A run past its limit is ended, and the lock is free again.
  quorvel::testing::write_file(whisper, "#!/bin/sh\nexec sleep 30\n");
  tools.speech_limit = 300ms;
  EXPECT_EQ(outcome(capture("audio", "", wav_url(kWav), false)),
            "error: Validation error: " + std::string(kRecordingFailedText));
  EXPECT_TRUE(tools.media_lock->try_lock().owns_lock());
}

}  // namespace
}  // namespace quorvel::media

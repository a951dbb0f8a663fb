// The development bridge's own rules: which file answers a path (never one
// outside the built front end), which origins may call it, the companion
// answer that points the page at it, and the compressed form of a file.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "dev_bridge.hpp"
#include "quorvel/engine/model_download.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
using quorvel::dev_bridge::accepts_brotli;
using quorvel::dev_bridge::companion_info_here;
using quorvel::dev_bridge::CompressedFiles;
using quorvel::dev_bridge::dist_asset;
using quorvel::dev_bridge::dist_file_for;
using quorvel::dev_bridge::loopback_origin;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

TEST(DevBridgeTest, PathsAnswerTheirFileOrTheEntryPageButNeverLeaveTheFolder) {
  TempDir dir;
  const fs::path dist = dir / "dist";
  fs::create_directories(dist / "assets");
  fs::create_directories(dist / "guide");
  write_file(dist / "index.html", "entry");
  write_file(dist / "tools.html", "entry with the Tools page's frame");
  write_file(dist / "assets" / "index-ABCDEFGH.js", "script");
  write_file(dist / "help.html", "help");
  write_file(dist / "guide" / "index.html", "guide");
  write_file(dir / "secret.txt", "secret");
  struct Case {
    const char* target;
    const char* file;  // relative to dist; "" for no answer
  };
  const Case cases[] = {
      {"/", "tools.html"},
      {"", "tools.html"},
      {"/?bridge=4000", "tools.html"},
      {"/index.html?bridge=4000", "tools.html"},
      {"/?bridge=4000&view=settings", "index.html"},
      {"/index.html?toolwindow=app-1&port=4000", "index.html"},
      {"/assets/index-ABCDEFGH.js", "assets/index-ABCDEFGH.js"},
      {"/assets/index-ABCDEFGH.js?v=1#x", "assets/index-ABCDEFGH.js"},
      {"/assets/missing.js", "tools.html"},
      {"/help", "help.html"},
      {"/guide/", "guide/index.html"},
      {"/assets/%69ndex-ABCDEFGH.js", "assets/index-ABCDEFGH.js"},
      {"/../secret.txt", ""},
      {"/assets/%2e%2e/%2e%2e/secret.txt", ""},
      {"/assets\\..\\..\\secret.txt", ""},
      {"/bad%zzescape", ""},
      {"/nul%00byte", ""},
  };
  for (const Case& c : cases) {
    const auto found = dist_file_for(dist, c.target);
    if (*c.file == '\0') {
      EXPECT_FALSE(found.has_value()) << c.target << " answered " << (found ? found->string() : "");
    } else {
      ASSERT_TRUE(found.has_value()) << c.target;
      EXPECT_EQ(*found, dist / c.file) << c.target;
    }
  }
  EXPECT_FALSE(dist_file_for(dir / "empty", "/").has_value());
  // A front end built without the Tools page's form answers its one page.
  fs::remove(dist / "tools.html");
  EXPECT_EQ(dist_file_for(dist, "/?bridge=4000"), dist / "index.html");

  // The companion bridge's pages take an asset by its exact path, or none.
  for (const char* path : {"index.html", "assets/index-ABCDEFGH.js"}) {
    const auto asset = dist_asset(dist, path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(*asset, dist / path);
  }
  for (const char* path : {"", "assets/missing.js", "assets", "../secret.txt", "assets/../../secret.txt", "/etc/passwd",
                           "assets\\..\\..\\secret.txt"}) {
    EXPECT_FALSE(dist_asset(dist, path).has_value()) << path;
  }
}

TEST(DevBridgeTest, OnlyLoopbackOriginsMayCallIt) {
  for (const char* origin : {"http://127.0.0.1", "http://127.0.0.1:5173", "http://localhost:8080"}) {
    EXPECT_TRUE(loopback_origin(origin)) << origin;
  }
  for (const char* origin : {"http://127.0.0.1.evil.example", "http://localhost:", "http://localhost:80x",
                             "https://127.0.0.1:1", "http://192.168.1.2:4180", "null", ""}) {
    EXPECT_FALSE(loopback_origin(origin)) << origin;
  }
}

TEST(DevBridgeTest, TheCompanionAnswerNamesThisBridge) {
  const json::Value made = companion_info_here(nullptr, 4321, "tok");
  EXPECT_EQ(made["server_url"], "http://127.0.0.1:4321");
  EXPECT_EQ(made["pairing_token"], "tok");
  const json::Value answered =
      json::Value{{"server_url", "http://127.0.0.1:9"}, {"pairing_token", "real"}, {"qr_svg", "<svg/>"}};
  const json::Value kept = companion_info_here(&answered, 4321, "tok");
  EXPECT_EQ(kept["server_url"], "http://127.0.0.1:4321");
  EXPECT_EQ(kept["pairing_token"], "real");
  EXPECT_EQ(kept["qr_svg"], "<svg/>");
}

std::string packed_at(int quality, const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_TRUE);
  out.resize(size);
  return out;
}

TEST(DevBridgeTest, BrotliIsTakenWhenNamedWithoutAZeroWeight) {
  for (const char* header : {"gzip, deflate, br", "br", "br;q=0.5", "gzip;q=1.0, br ; q=1", " BR-not, br"}) {
    EXPECT_TRUE(accepts_brotli(header)) << header;
  }
  for (const char* header : {"", "gzip, deflate", "br;q=0", "gzip, br;q=0.000", "brotli", "*"}) {
    EXPECT_FALSE(accepts_brotli(header)) << header;
  }
}

// A file the build compressed goes as the build's copy; one it has no copy
// of, or whose copy does not give its bytes back, is compressed here; fonts
// go as they are.
TEST(DevBridgeTest, CompressedFormsAreTheBuildsOwnCopiesWhenTheyHoldTheFile) {
  TempDir dir;
  const fs::path packed = dir / "br";
  fs::create_directories(packed);
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "export const value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  const std::string style = "body { color: black; }\n";
  write_file(dir / "index-AAAAAAAA.js", script);
  write_file(dir / "index-BBBBBBBB.css", style);
  write_file(dir / "stale-CCCCCCCC.js", "what the page holds now");
  write_file(dir / "font-DDDDDDDD.woff2", "wOF2");
  // The build's copies: the script's whole, and one under the stale file's
  // digest that holds other bytes.
  const std::string copy = packed_at(11, script);
  write_file(packed / "0.br", copy);
  write_file(packed / "0.sha256", quorvel::engine::sha256_file(dir / "index-AAAAAAAA.js").value());
  write_file(packed / "1.br", packed_at(11, "what the page held before"));
  write_file(packed / "1.sha256", quorvel::engine::sha256_file(dir / "stale-CCCCCCCC.js").value());

  CompressedFiles files(packed);
  const auto from_build = files.brotli(dir / "index-AAAAAAAA.js", script);
  ASSERT_TRUE(from_build.has_value());
  EXPECT_TRUE(from_build->from_build);
  EXPECT_EQ(*from_build->bytes, copy);
  // Asked again, the same form is kept.
  EXPECT_EQ(files.brotli(dir / "index-AAAAAAAA.js", script)->bytes, from_build->bytes);

  for (const auto& [file, bytes] : {std::pair{dir / "index-BBBBBBBB.css", style},
                                    std::pair{dir / "stale-CCCCCCCC.js", std::string("what the page holds now")}}) {
    const auto made = files.brotli(file, bytes);
    ASSERT_TRUE(made.has_value()) << file;
    EXPECT_FALSE(made->from_build) << file;
    EXPECT_EQ(quorvel::shell::brotli_decompress(*made->bytes, bytes.size()), bytes) << file;
  }
  EXPECT_FALSE(files.brotli(dir / "font-DDDDDDDD.woff2", "wOF2").has_value());
  // Without the build's folder every form is made here.
  CompressedFiles alone(dir / "no-such-folder");
  const auto made = alone.brotli(dir / "index-AAAAAAAA.js", script);
  ASSERT_TRUE(made.has_value());
  EXPECT_FALSE(made->from_build);
  EXPECT_LT(made->bytes->size(), script.size() / 4);
}

}  // namespace

// Sealing kept secrets: round trips under each kind of key, the context
// bound into the seal, changed bytes refused, and a key file that holds a
// key, never a secret, with the permissions of a private file.

#include "quorvel/platform/kept_secrets.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quorvel/testing/support.hpp"

namespace {

using namespace quorvel::platform;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(KeptSecrets, SealedTextsOpenOnlyWithTheirContextAndUnchanged) {
  use_secret_key_stores({memory_key_store()});
  const std::string secret = "sk-live 12345 ü";
  auto sealed = seal_secret(secret, "notes.board\nboard.example");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("sk-live"), std::string::npos);
  EXPECT_EQ(open_secret(*sealed, "notes.board\nboard.example"), secret);
  // Another connection, or the same one at another host.
  EXPECT_FALSE(open_secret(*sealed, "notes.board\nother.example"));
  EXPECT_FALSE(open_secret(*sealed, "notes.other\nboard.example"));
  // A byte changed anywhere, or cut short.
  for (std::size_t at : {std::size_t{1}, std::size_t{13}, sealed->size() - 1}) {
    std::string changed = *sealed;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(open_secret(changed, "notes.board\nboard.example")) << "byte " << at;
  }
  EXPECT_FALSE(open_secret(sealed->substr(0, 20), "notes.board\nboard.example"));
  EXPECT_FALSE(open_secret("", "x"));
  // Two seals of one text differ (a fresh nonce each time).
  EXPECT_NE(seal_secret(secret, "c"), seal_secret(secret, "c"));
  EXPECT_EQ(open_secret(*seal_secret("", "c"), "c"), "");
}

TEST(KeptSecrets, KeyFileIsPrivateAndSurvivesTheProcess) {
  TempDir dir;
  const auto folder = dir / "keys";
  auto first = key_file_store(folder);
  EXPECT_FALSE(first->key(false));  // nothing is made by a reader
  EXPECT_FALSE(std::filesystem::exists(folder));
  use_secret_key_stores({first});
  auto sealed = seal_secret("pass-word", "ctx");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(kept_secrets_protector_name(), "key-file");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "kept-secrets.key"), 0600u);
  EXPECT_EQ(read_file(folder / "kept-secrets.key").size(), 32u);
  EXPECT_EQ(read_file(folder / "kept-secrets.key").find("pass-word"), std::string::npos);

  // A later run reads the same key from the file.
  use_secret_key_stores({key_file_store(folder)});
  EXPECT_EQ(open_secret(*sealed, "ctx"), "pass-word");
  // Without that key (another computer's memory key) nothing opens, and a
  // blob whose key lives elsewhere is not opened by a store of another kind.
  use_secret_key_stores({memory_key_store()});
  EXPECT_FALSE(open_secret(*sealed, "ctx"));
  // A damaged key file gives no key to a reader.
  quorvel::testing::write_file(folder / "kept-secrets.key", "short");
  EXPECT_FALSE(key_file_store(folder)->key(false));
}

TEST(KeptSecrets, KeyFolderSitsApartFromTheData) {
  TempDir dir;
  quorvel::testing::EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  EXPECT_EQ(kept_secrets_key_folder(), dir / "root" / "keys");
  quorvel::testing::EnvGuard no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EXPECT_EQ(secret_service_key_store(), nullptr);
}

}  // namespace

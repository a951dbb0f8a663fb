// The account record on disk, the account state, token expiries, base64url,
// the device key, the device name and the password's pre-hash.

#include <argon2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "account_support.hpp"
#include "quorvel/core/folder_lock.hpp"

namespace connectors_test {
namespace {

using connectors::decode_base64url;

using RecordTest = AccountFixture;

TEST_F(RecordTest, StateFollowsTheTokenAndDefaultsTheProvider) {
  struct Case {
    const char* record;
    const char* state;
  } cases[] = {
      {nullptr, R"({"email":"","provider":"","signed_in":false})"},
      {R"({"email":"a@b.c","token":null})", R"({"email":"","provider":"","signed_in":false})"},
      {R"({"email":"a@b.c","token":5,"provider":"google"})", R"({"email":"","provider":"","signed_in":false})"},
      {R"({"email":"a@b.c","token":"t"})", R"({"email":"a@b.c","provider":"email","signed_in":true})"},
      {R"({"email":"a@b.c","token":"t","provider":""})", R"({"email":"a@b.c","provider":"","signed_in":true})"},
      {R"({"email":7,"token":"t","provider":"apple"})", R"({"email":"","provider":"apple","signed_in":true})"},
      {R"([{"token":"t"}])", R"({"email":"","provider":"","signed_in":false})"},
      {"not json at all", R"({"email":"","provider":"","signed_in":false})"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(record_file(), ec);
    if (c.record) write_plain_record(c.record);
    EXPECT_EQ(text_of(connectors::account_state_json()), c.state) << (c.record ? c.record : "no file");
  }
}

TEST_F(RecordTest, SavedRecordIsSealedPrivateAndKeepsUnknownKeys) {
  write_plain_record(R"({"zeta":[1,{"b":2,"a":1}],"token":"secret-token","email":"a@b.c"})");
  ASSERT_EQ(text_of(record()), R"({"email":"a@b.c","token":"secret-token","zeta":[1,{"a":1,"b":2}]})");
  ASSERT_TRUE(connectors::device_key().has_value());  // saves: adds the seed

  const std::string bytes = read_file(record_file());
  EXPECT_EQ(bytes.find("secret-token"), std::string::npos);
  EXPECT_FALSE(json::parse(bytes).has_value());
  const auto opened = quorvel::platform::open_secret(bytes, "quorvel account record");
  ASSERT_TRUE(opened.has_value());
  // One compact line, keys in byte order, nothing lost.
  const json::Value back = j(*opened);
  EXPECT_EQ(*opened, text_of(back));
  EXPECT_EQ(opened->find('\n'), std::string::npos);
  EXPECT_EQ(text_of(back["zeta"]), R"([1,{"a":1,"b":2}])");
  EXPECT_EQ(back["token"], "secret-token");
  EXPECT_EQ(mode_of(record_file()), 0600u);
  EXPECT_EQ(mode_of(record_file().parent_path()), 0700u);
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(record_file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(RecordTest, RecordSealedForAnotherUserIsNoRecord) {
  ASSERT_TRUE(connectors::save_account_auth(j(R"({"token":"t","email":"a@b.c"})")).has_value());
  ASSERT_TRUE(connectors::load_account_auth().has_value());
  quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
  EXPECT_FALSE(connectors::load_account_auth().has_value());
  EXPECT_EQ(connectors::account_state_json()["signed_in"], false);
}

TEST_F(RecordTest, ConcurrentChangesLoseNoKey) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      for (int k = 0; k < 5; ++k) {
        auto changed = connectors::change_account_auth([&](json::Value& r) {
          r["k" + std::to_string(i) + "_" + std::to_string(k)] = true;
          return true;
        });
        EXPECT_TRUE(changed.has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(record().size(), 40u);
}

// The files kept aside beside the record, by name.
std::vector<fs::path> kept_aside(const fs::path& record) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(record.parent_path()))
    if (e.path().filename().string().starts_with("wexlan_account.json.unreadable-")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A record that is there but cannot be read (sealed with a key this session
// does not have, or damaged) holds this computer's device key and sign-in:
// what is written next never takes its place, it is kept aside first.
TEST_F(RecordTest, AnUnreadableRecordIsKeptAsideBeforeANewOneIsWritten) {
  ASSERT_TRUE(connectors::save_account_auth(j(R"({"email":"a@b.c","seed":"kept-seed","token":"t"})")).has_value());
  const std::string sealed = read_file(record_file());
  quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
  ASSERT_FALSE(connectors::load_account_auth().has_value());

  auto key = connectors::device_key();
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(record().size(), 1u);  // a new record, holding the new seed
  auto aside = kept_aside(record_file());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), sealed);
  EXPECT_EQ(mode_of(aside[0]), 0600u);

  // A damaged one (cut short) the same way, beside the first; a change that
  // writes nothing keeps the file where it is.
  write_plain_record(R"({"email":"a@b.c","se)");
  ASSERT_TRUE(connectors::change_account_auth([](json::Value&) { return false; }).has_value());
  EXPECT_EQ(read_file(record_file()), R"({"email":"a@b.c","se)");
  ASSERT_TRUE(connectors::keep_account_sign_in("b@c.d", "email", j(R"({"token":"t2"})")).has_value());
  EXPECT_EQ(record()["email"], "b@c.d");
  aside = kept_aside(record_file());
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_TRUE(read_file(aside[0]) == R"({"email":"a@b.c","se)" || read_file(aside[1]) == R"({"email":"a@b.c","se)");
}

// While another program on the same data folder holds the record's folder,
// a save and a change wait for it; the change is then made on the record as
// that program left it, so neither loses the other's keys.
TEST_F(RecordTest, ASaveWaitsForAnotherProgramsWriter) {
  ASSERT_TRUE(connectors::save_account_auth(j(R"({"email":"a@b.c","token":"t"})")).has_value());
  core::FolderLockAttempt held = core::try_lock_folder(record_file().parent_path());
  ASSERT_EQ(held.outcome, core::FolderLockAttempt::Outcome::Taken);
  auto change = std::async(std::launch::async, [] {
    return connectors::change_account_auth([](json::Value& record) {
             record["seed"] = "mine";
             return true;
           })
        .has_value();
  });
  EXPECT_EQ(change.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Meanwhile the other program adds a key of its own.
  write_plain_record(R"({"email":"a@b.c","token":"t","theirs":1})");
  held.lock.release();
  ASSERT_TRUE(change.get());
  EXPECT_EQ(record(), j(R"({"email":"a@b.c","seed":"mine","theirs":1,"token":"t"})"));
}

TEST(TokenExpiryTest, ReadsOnlyAWholeExpFromAStrictMiddlePart) {
  const std::string padded = "h." + b64url(R"({"exp":17})") + "=.s";
  struct Case {
    std::string token;
    std::optional<std::int64_t> expiry;
  } cases[] = {
      {token_until(1700000000), 1700000000},
      {token_until(-5), -5},
      {"h." + b64url(R"({"exp":1700000000})"), 1700000000},  // two parts
      {token_with(R"({"exp":1.5e9})"), std::nullopt},
      {token_with(R"({"exp":9223372036854775808})"), std::nullopt},
      {token_with(R"({"exp":"1700000000"})"), std::nullopt},
      {token_with(R"({"iat":1})"), std::nullopt},
      {token_with(R"([1])"), std::nullopt},
      {"no-dot-at-all", std::nullopt},
      {padded, std::nullopt},
      {"h.!!!.s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::token_expiry(c.token), c.expiry) << c.token;
}

TEST(Base64UrlTest, EncodesWithoutPaddingAndDecodesStrictly) {
  EXPECT_EQ(b64url(""), "");
  EXPECT_EQ(b64url("f"), "Zg");
  EXPECT_EQ(b64url("fo"), "Zm8");
  EXPECT_EQ(b64url("foo"), "Zm9v");
  EXPECT_EQ(b64url("\xfb\xff"), "-_8");
  for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(decode_base64url(b64url(bytes)), bytes);
  // Padding, stray low bits, a lone last character, the standard alphabet.
  for (const char* bad : {"Zg==", "Zg=", "Zh", "Z", "Zm9vZ", "Zm+v", "Zm/v", "Zm 9v"})
    EXPECT_FALSE(decode_base64url(bad).has_value()) << bad;
}

TEST_F(RecordTest, DeviceKeyIsMadeOnceAndSigns) {
  auto first = connectors::device_key();
  ASSERT_TRUE(first.has_value()) << first.error();
  const json::Value kept = record();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept["seed"].get<std::string>().size(), 43u);
  EXPECT_EQ(first->public_text().size(), 43u);
  const std::string bytes = read_file(record_file());

  auto second = connectors::device_key();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->public_text(), first->public_text());
  EXPECT_EQ(read_file(record_file()), bytes);  // nothing written

  const auto signature = second->sign("hello");
  ASSERT_TRUE(signature.has_value());
  ASSERT_EQ(signature->size(), 64u);
  EVP_PKEY* pub = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(second->public_bytes().data()), 32);
  ASSERT_NE(pub, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pub);
  EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), 64,
                             reinterpret_cast<const unsigned char*>("hello"), 5),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);
}

TEST_F(RecordTest, UnusableSeedIsReplacedAndOtherKeysKept) {
  const std::string seed31 = b64url(std::string(31, 'x'));
  const std::string seed33 = b64url(std::string(33, 'x'));
  const std::string padded = b64url(std::string(32, 'x')) + "=";
  for (const std::string& seed : {seed31, seed33, padded, std::string("not base64!")}) {
    write_plain_record(R"({"email":"a@b.c","seed":")" + seed + "\"}");
    auto key = connectors::device_key();
    ASSERT_TRUE(key.has_value());
    const json::Value kept = record();
    EXPECT_NE(kept["seed"], seed);
    EXPECT_EQ(decode_base64url(kept["seed"].get<std::string>())->size(), 32u);
    EXPECT_EQ(kept["email"], "a@b.c");
  }
  // A record that is not an object is replaced by one holding only the seed.
  write_plain_record("[1,2]");
  ASSERT_TRUE(connectors::device_key().has_value());
  EXPECT_EQ(record().size(), 1u);
}

TEST(DeviceNameTest, ComputerNameThenHostNameThenQuorvel) {
  struct Case {
    std::optional<std::string> computer, host;
    std::string name;
  } cases[] = {
      {"DESK-1", "box", "DESK-1"},
      {std::nullopt, "box", "box"},
      {std::nullopt, std::nullopt, "Quorvel"},
      {"", "box", ""},
  };
  for (const auto& c : cases) {
    EnvGuard computer("COMPUTERNAME", c.computer);
    EnvGuard host("HOSTNAME", c.host);
    EXPECT_EQ(connectors::device_name(), c.name);
  }
}

// Argon2id as the service checks it: version 0x13, 64 MiB, 3 passes, 4
// lanes, 32 bytes, salted with the first 16 bytes of SHA-256 of the prefix
// and the address.
std::string expected_verifier(const std::string& email, const std::string& password) {
  const std::string salt_input = "qmz-hx-r4|" + email;
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(salt_input.data(), salt_input.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char out[32];
  EXPECT_EQ(argon2_hash(3, 65536, 4, password.data(), password.size(), digest, 16, out, 32, nullptr, 0, Argon2_id,
                        ARGON2_VERSION_13),
            ARGON2_OK);
  return b64url(std::string(reinterpret_cast<const char*>(out), 32));
}

TEST(PasswordHashTest, Argon2idWithTheServiceParameters) {
  const auto made = connectors::hash_account_password("ann@example.org", "correct horse");
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->size(), 43u);
  EXPECT_EQ(*made, expected_verifier("ann@example.org", "correct horse"));
  // The address is taken as given and the password is not trimmed.
  EXPECT_NE(connectors::hash_account_password("Ann@example.org", "correct horse"), made);
  EXPECT_NE(connectors::hash_account_password("ann@example.org", "correct horse "), made);
}

}  // namespace
}  // namespace connectors_test

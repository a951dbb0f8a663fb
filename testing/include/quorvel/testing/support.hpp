#pragma once
// Shared test support: temporary folders and environment overrides that undo
// themselves.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::testing {

// A path below this source tree, or below the build folder the tests were
// built in. The path macros a test program is given (QUORVEL_CORE_TEST_DATA,
// QUORVEL_FAKE_LLAMA_SERVER, ...) stand for these calls: no absolute path is
// compiled into a test source, so a compiler cache serves every clone alike.
std::string source_path(std::string_view relative);
std::string build_path(std::string_view relative);

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
  std::filesystem::path path_;
};

// Sets (or, with no value, removes) an environment variable for the life of
// the object and restores the old state afterwards.
class EnvGuard {
public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// A time zone in which today is another day than in UTC, set as TZ for the
// life of the object (and TZ as it was afterwards): Australia/Melbourne
// when it is already the next day there, else the zone east or west of UTC
// where the day is another at this hour. `day` is the date there as
// yyyy-mm-dd, `utc_day` the UTC date, both read when the zone was set.
class ZoneOfAnotherDay {
public:
  ZoneOfAnotherDay();
  ~ZoneOfAnotherDay();
  ZoneOfAnotherDay(const ZoneOfAnotherDay&) = delete;
  ZoneOfAnotherDay& operator=(const ZoneOfAnotherDay&) = delete;

  const std::string& zone() const { return zone_; }
  const std::string& day() const { return day_; }
  const std::string& utc_day() const { return utc_day_; }

private:
  std::optional<std::string> old_;
  std::string zone_;
  std::string day_;
  std::string utc_day_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// The permission bits of the path itself (a link is not followed);
// 0xFFFFFFFF when it is not there.
unsigned file_mode(const std::filesystem::path& path);

// A port that is free now, below the range the system hands out for outgoing
// connections: a free port from that range may be some other test's
// connection by the time the code under test binds it again. Fails the test
// and gives 0 when there is none.
std::uint16_t free_port_below_ephemeral();

// The id of a process that has ended: a child started and reaped just now
// (so, as good as certainly, no process holds that id yet). 0 when none
// could be started.
int ended_process_id();

// Runs one test of this test program ("Suite.Name") in a child process of
// its own, with the environment of this one and `env` on top, and waits for
// its end: the number of the signal that ended it, or minus its exit code.
// The test itself tells by a variable of `env` that it runs as the child
// (and skips otherwise), so that a process can really be killed.
int run_test_in_child(std::string_view test_name, const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace quorvel::testing

#pragma once
// Two writers of one tool's data, round after round, each adding an item of
// its own and saving at the same moment as the other: what a test of a road
// to the store (the command, the bridge) counts to show that no save
// answered as saved lost its item. Header-only, for tests that reach the
// store through one road or another.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "quorvel/core/json.hpp"

namespace quorvel::testing {

struct SaveAnswer {
  enum class Status { Saved, Refused, Failed };
  Status status = Status::Failed;
  // With a refusal: the data as it is now, when the road answers it.
  std::optional<core::json::Value> current = std::nullopt;
};

struct TwoWriters {
  // The tool's data as a load answers it (with its revision), or none.
  std::function<std::optional<core::json::Value>()> load;
  std::function<SaveAnswer(const core::json::Value& data)> save;
  // The list in the data that the items go into.
  std::function<core::json::Value&(core::json::Value& data)> items;
  // When set, the second writer loads and saves through these instead (a
  // second program on the same data folder).
  std::function<std::optional<core::json::Value>()> other_load = {};
  std::function<SaveAnswer(const core::json::Value& data)> other_save = {};
  // When set, the first writer reads its copy before this runs (another
  // place saving meanwhile), and saves it afterwards, at the same moment as
  // the second writer, which reads the data then.
  std::function<void(int round)> meanwhile = {};
};

struct RoundsOutcome {
  int saved = 0;    // saves answered as saved
  int refused = 0;  // refusals, each answered as a page does
  std::set<std::string> answered;  // the items of saves answered as saved
};

// A refused save is made again as a page makes it: the writer's own change
// (its item) put onto the data as it is now, and saved from there.
inline constexpr int kSaveTries = 5;

inline RoundsOutcome run_two_writers(const TwoWriters& road, int rounds) {
  RoundsOutcome out;
  for (int round = 0; round < rounds; ++round) {
    std::optional<core::json::Value> early;
    if (road.meanwhile) {
      early = road.load();
      road.meanwhile(round);
    }
    std::string ids[2];
    bool saved[2] = {false, false};
    int refused[2] = {0, 0};
    auto writer = [&](int who) {
      ids[who] = "r" + std::to_string(round) + (who == 0 ? "a" : "b");
      const bool other = who == 1 && road.other_load && road.other_save;
      const auto& load = other ? road.other_load : road.load;
      const auto& save = other ? road.other_save : road.save;
      std::optional<core::json::Value> data = who == 0 && early ? std::move(early) : load();
      for (int attempt = 0; data && attempt < kSaveTries; ++attempt) {
        road.items(*data).push_back(core::json::Value{{"id", ids[who]}, {"round", round}});
        SaveAnswer answer = save(*data);
        if (answer.status == SaveAnswer::Status::Saved) {
          saved[who] = true;
          return;
        }
        if (answer.status == SaveAnswer::Status::Failed) return;
        ++refused[who];
        data = answer.current ? std::move(answer.current) : load();
      }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    for (int who = 0; who < 2; ++who) {
      out.refused += refused[who];
      if (!saved[who]) continue;
      ++out.saved;
      out.answered.insert(ids[who]);
    }
  }
  return out;
}

// The answered items that `data` does not hold.
inline std::size_t items_lost(const TwoWriters& road, const RoundsOutcome& outcome, core::json::Value data) {
  std::set<std::string> kept;
  for (const core::json::Value& item : road.items(data))
    if (item.is_object() && item.contains("id") && item["id"].is_string()) kept.insert(item["id"].get<std::string>());
  std::size_t lost = 0;
  for (const std::string& id : outcome.answered) lost += kept.contains(id) ? 0 : 1;
  return lost;
}

}  // namespace quorvel::testing

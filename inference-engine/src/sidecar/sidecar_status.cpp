// The small reads of the manager's state that the engine status shows.

#include "sidecar/sidecar_state.hpp"

namespace quorvel::engine {

std::vector<std::filesystem::path> sidecar_adapter_paths(const SidecarManager& manager) {
  return detail::adapters_of(manager.state()->models);
}

std::uint16_t current_port(const SidecarManager& manager) {
  return manager.state()->read_port();
}

bool held_managed_port(const SidecarManager& manager, std::uint16_t port) {
  return manager.state()->held_port(port);
}

void stamp_last_use(const SidecarManager& manager) {
  manager.state()->stamp();
}

std::uint64_t idle_seconds(const SidecarManager& manager) {
  // The state gives none when the clock reads earlier than 1970; that counts as 0 seconds idle, as
  // if just used.
  return manager.state()->idle_now().value_or(0);
}

std::string mask_api_key(const SidecarManager& /*manager*/) {
  // Even a few characters of the key would narrow a guess; none are shown.
  return std::string(kMaskedServerKey);
}

// Puts the plan together from the state as it is now, without the child lock, so it can be asked
// for during a start. It carries the path of the key file, not the key.
std::vector<std::string> sidecar_launch_plan(const SidecarManager& manager) {
  const detail::SidecarState& state = *manager.state();
  const auto adapters = detail::adapters_of(state.models);
  return llama_server_args(detail::primary_model_of(state.models), detail::projector_of(state.models),
                           state.read_port(), state.key_file, adapters, state.adapters_as_list.load());
}

bool uses_external_server(const SidecarManager& manager) {
  return manager.state()->external_server.load();
}

bool sidecar_running(const SidecarManager& manager) {
  detail::SidecarState& state = *manager.state();
  // Never waits: a start in progress holds the lock for seconds.
  auto guard = state.child_lock.try_lock();
  // Someone else holds the lock, so the answer is the one last stored under it.
  if (!guard.owns_lock()) return state.child_up.load();
  if (!state.child) return false;
  const auto ended = state.child->try_wait();
  // Up needs both: the poll worked and it gave no exit status. A failed poll counts as not
  // running.
  const bool up = ended && !ended->has_value();
  state.child_up.store(up);
  return up;
}

std::string sidecar_start_problem(const SidecarManager& manager) {
  return manager.state()->problem();
}

SidecarFailure sidecar_start_failure(const SidecarManager& manager) {
  return manager.state()->failure();
}

// Picks the largest unit that divides the wait evenly, so nothing is rounded: 120000 ms gives "2
// minutes", 90000 ms gives "90 seconds" and 1500 ms stays "1500 ms". Zero fails both lower bounds
// and gives "0 ms".
std::string wait_words(std::chrono::milliseconds wait) {
  using namespace std::chrono;
  const auto count = [](auto n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (wait >= minutes(1) && wait % minutes(1) == milliseconds(0))
    return count(duration_cast<minutes>(wait).count(), "minute", "minutes");
  if (wait >= seconds(1) && wait % seconds(1) == milliseconds(0))
    return count(duration_cast<seconds>(wait).count(), "second", "seconds");
  return std::to_string(wait.count()) + " ms";
}

}  // namespace quorvel::engine

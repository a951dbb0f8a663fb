#pragma once
// The task commands: create_program_blueprint (plan a goal, check the plan,
// plan once more when only the model's review objected, announce and store
// it), approve_and_execute_program (run a stored plan with the connectors
// the person allowed), stop_program (stop its run after the step it is at)
// and last_program_run (the run going on or the last one ended, at once or
// once it has ended).

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

void register_program_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands

// The planner (numbering, the manifest, the rejection text) and the plan
// check (the fixed rules and their merge with the engine's review).

#include "quorvel/runtime/planner.hpp"
#include "quorvel/runtime/program_records.hpp"
#include "quorvel/runtime/super_check.hpp"
#include "runtime_support.hpp"

namespace runtime_test {
namespace {

// Registers three connectors whose permission is their own id plus ":perm", so a.read carries
// a.read:perm. The manifest expectations below depend on this pattern and on the display name that
// descriptor() builds. The scripted answers return an empty object, as these tests look only at
// planning and checking.
struct Planning : RuntimeFixture {
  void SetUp() override {
    for (const char* id : {"a.read", "b.read", "c.read"})
      add(descriptor(id, {std::string(id) + ":perm"}), json::Value::object(),
          [](const json::Value&, std::size_t) { return json::Value::object(); });
  }

  // Runs the planning coroutine to its end before returning. The goal and rejection are passed as
  // views, so the caller's text has to stay alive only for the duration of this call.
  core::Result<core::ProgramBlueprint> plan(std::string_view goal, std::optional<std::string_view> rejection = {}) {
    return core::block_on(runtime::plan_program(engine, registry, goal, rejection));
  }
};

// The engine's own numbers 3, 3, 7, 0, 9 are discarded and the steps become 1 to 5 by position.
// The manifest reasons quote the new numbers: c.read arrives as 9 and is listed under step 5. The
// second use of a.read, now step 3, adds no entry, so its reason still quotes step 1.
TEST_F(Planning, RenumbersAndListsEachConnectorOnceInOrderOfFirstUse) {
  engine->plan = [](std::string_view) -> core::Result<std::vector<core::PlanStep>> {
    return std::vector<core::PlanStep>{step(3, "a.read", "First"), step(3, "b.read", "Second"),
                                       step(7, "a.read", "Third"), step(0, "gone.tool", "Fourth"),
                                       step(9, "c.read", "Fifth")};
  };
  auto planned = plan("Do the things");
  ASSERT_TRUE(planned.has_value());
  std::vector<std::uint64_t> numbers;
  for (const auto& s : planned->steps) numbers.push_back(s.step_index);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  // A connector that is not registered is still listed instead of failing the plan. gone.tool has
  // no descriptor to draw on, so its id doubles as the display name and its permission is the
  // fixed text unverified:plugin.
  const std::vector<core::ManifestEntry> want = {
      {"a.read", "Name of a.read", "Step 1: First", {"a.read:perm"}},
      {"b.read", "Name of b.read", "Step 2: Second", {"b.read:perm"}},
      {"gone.tool", "gone.tool", "Step 4: Fourth", {"unverified:plugin"}},
      {"c.read", "Name of c.read", "Step 5: Fifth", {"c.read:perm"}},
  };
  EXPECT_EQ(planned->required_manifest, want);
  EXPECT_EQ(planned->user_goal, "Do the things");
  EXPECT_TRUE(std::holds_alternative<core::program_status::Draft>(planned->status));
  // A fresh plan carries a report with every flag true and no problems, although no check has run
  // on it here. Only run_super_check, tested further down, gives a verdict on the steps.
  EXPECT_EQ(planned->superintendent, (core::SuperCheckReport{true, true, true, {}}));
  // The engine was given the registered connectors in id order, once.
  ASSERT_EQ(engine->plan_connectors.size(), 1u);
  ASSERT_EQ(engine->plan_connectors[0].size(), 3u);
  EXPECT_EQ(engine->plan_connectors[0][0].connector_id, "a.read");

  // Planning the same goal twice must give two ids, because the program table replaces by id and a
  // shared one would overwrite the first program.
  auto again = plan("Do the things");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->program_id, planned->program_id);
}

TEST_F(Planning, AGoalThatAsksForRepeatsIsToldTasksDoNotRepeat) {
  // The expected words are the exact slice of the goal, capitals and leading "On" included, since
  // the note quotes them back to the user. The last four goals contain similar words without
  // asking for a repeat: Weekly is part of a name, and "every day of my trip" or "every invoice"
  // says which things to add, not when to run.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Every Monday, add the invoices in my Downloads folder to my Home renovation tool", "Every Monday"},
      {"Add the receipts to Home renovation each week", "each week"},
      {"Add the new quotes every 2 weeks", "every 2 weeks"},
      {"On Fridays add the timesheets to Jobs", "On Fridays"},
      {"Add my invoices weekly, please", "weekly"},
      {"Back up the notes daily at 9", "daily"},
      {"Add an invoice whenever one arrives", "whenever"},
      {"Add the receipts to my Weekly budget", std::nullopt},
      {"Add every day of my trip to Travel plan", std::nullopt},
      {"Add every invoice in my Downloads folder to Home renovation", std::nullopt},
      {"Add this month's bills to Bills", std::nullopt},
  };
  for (const auto& [goal, words] : cases) EXPECT_EQ(runtime::schedule_words(goal), words) << goal;

  engine->plan = [](std::string_view) -> core::Result<std::vector<core::PlanStep>> {
    return std::vector<core::PlanStep>{step(1, "a.read", "Read it")};
  };
  auto planned = plan("Every Monday, read it");
  ASSERT_TRUE(planned.has_value());
  const std::string note =
      "Quorvel does not repeat tasks: this runs once each time you press Run task, not \u201CEvery Monday\u201D, and "
      "Quorvel forgets the task when it closes.";
  EXPECT_EQ(planned->schedule_note, note);
  const std::string text = runtime::program_blueprint_to_json(*planned).value();
  // The note is the last field, after status. It can be pasted into the expected JSON unescaped
  // because its quotation marks are the curly kind, which JSON leaves as they are.
  EXPECT_TRUE(text.ends_with(R"(,"status":"Draft","schedule_note":")" + note + R"("})")) << text;
  auto plain = plan("Read it");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->schedule_note, std::nullopt);
  // Without a schedule the key is left out altogether and not written as null, so a plain
  // program's JSON has no trace of the field.
  EXPECT_EQ(runtime::program_blueprint_to_json(*plain).value().find("schedule_note"), std::string::npos);
}

TEST_F(Planning, TheRejectionIsToldOnlyWhenItSaysSomething) {
  // A success with no steps is passed on as an empty plan and not turned into an error. Refusing
  // it is left to the plan check, which reports that the plan has no steps.
  engine->plan = [](std::string_view) {
    return core::Result<std::vector<core::PlanStep>>(std::vector<core::PlanStep>{});
  };
  // A rejection made only of white space counts as none, and the ideographic space U+3000 is white
  // space here. One that does say something is inserted untrimmed: its two leading spaces follow
  // the space after the colon, which gives three in a row.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "Goal"},
      {" \n\u3000 ", "Goal"},
      {"  Step 2 is wrong.",
       "Goal\n\nAn earlier plan for this goal was rejected:   Step 2 is wrong.\nWrite a plan that "
       "avoids these problems, or set can_do to false if the connectors cannot do the goal."},
  };
  for (const auto& [rejection, text] : cases) {
    auto planned = plan("Goal", rejection);
    ASSERT_TRUE(planned.has_value());
    // The rejection goes only into the text sent to the engine. The stored goal stays as the user
    // wrote it, so the added sentences never show up as part of the goal.
    EXPECT_EQ(planned->user_goal, "Goal");
    EXPECT_TRUE(planned->steps.empty());
    EXPECT_TRUE(planned->required_manifest.empty());
    EXPECT_EQ(engine->plan_texts.back(), text);
  }
}

TEST_F(Planning, TheEnginesErrorIsAnsweredUnchanged) {
  engine->plan = [](std::string_view) -> core::Result<std::vector<core::PlanStep>> {
    return std::unexpected(core::CoreError::cannot_plan("Nothing here sends mail."));
  };
  auto planned = plan("Send mail");
  ASSERT_FALSE(planned.has_value());
  EXPECT_EQ(planned.error(), core::CoreError::cannot_plan("Nothing here sends mail."));
}

TEST_F(Planning, TheFixedRules) {
  struct Case {
    const char* name;
    std::vector<core::PlanStep> steps;
    std::vector<std::string> problems;
  };
  // Twenty-one digits are more than a 64-bit step number can hold, as the largest is
  // 18446744073709551615 with twenty digits. The check must report the digits as text and not wrap
  // them round to some other step.
  const std::string digits21 = "100000000000000000000";
  // Problems are compared in order. They follow the steps, and in the third case the reference in
  // depends_on (2) is reported before those in raw_intent (0 and 4). Among sound references, a
  // bare "1" is no reference at all, while $_OUTPUT_01 and $$_OUTPUT_1 both mean step 1. In the
  // misnumbered plan, references are judged against the carried number 5: 4 is lower but no step
  // carries it, and 1 is fine.
  const Case cases[] = {
      {"no steps", {}, {"The plan has no steps."}},
      {"sound references",
       {step(1, "a.read"), step(2, "b.read", "Use $_OUTPUT_1.items.0", {"1", "$_OUTPUT_01"}, "$$_OUTPUT_1")},
       {}},
      {"references that do not point back",
       {step(1, "a.read", "x", {"$_OUTPUT_3"}), step(2, "b.read", "x", {"$_OUTPUT_2"}, "from $_OUTPUT_0 and $_OUTPUT_4"),
        step(3, "c.read")},
       {"Step 1 uses what step 3 finds, but step 3 runs after it.",
        "Step 2 uses what step 2 finds, but a step cannot use its own result.",
        "Step 2 uses what step 0 finds. There is no step 0.", "Step 2 uses what step 4 finds. There is no step 4."}},
      {"an unreadable step number, found in two texts",
       {step(1, "a.read"), step(2, "b.read", "$_OUTPUT_" + digits21, {}, "$_OUTPUT_" + digits21)},
       {"Step 2 points at an earlier step in a way Quorvel cannot read: " + digits21,
        "Step 2 points at an earlier step in a way Quorvel cannot read: " + digits21}},
      {"numbering off, judged by the numbers carried",
       {step(1, "a.read"), step(5, "b.read", "after $_OUTPUT_4 and $_OUTPUT_1")},
       {"The steps are out of order: step 2 is numbered 5.", "Step 5 uses what step 4 finds. There is no step 4."}},
      {"a connector Quorvel does not have, then its references",
       {step(1, "nope.tool", "$_OUTPUT_1")},
       {"Step 1 uses something Quorvel does not have (nope.tool).",
        "Step 1 uses what step 1 finds, but a step cannot use its own result."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runtime::RuleResult result = runtime::check_plan_rules(c.steps, registry.get());
    EXPECT_EQ(result.problems, c.problems);
    EXPECT_EQ(result.passed, c.problems.empty());
  }
  // Without a registry the connector rule is skipped.
  EXPECT_TRUE(runtime::check_plan_rules(std::vector{step(1, "nope.tool")}, nullptr).passed);

  // A loop goes over what a step before it found.
  const std::pair<std::vector<core::PlanStep>, std::vector<std::string>> loops[] = {
      {{step(1, "core.loop_items"), step(2, "b.read")},
       {"Step 1 goes through a list, but no step before it finds one."}},
      {{step(1, "core.conditional_branch"), step(2, "core.loop_items"), step(3, "b.read")},
       {"Step 2 goes through a list, but no step before it finds one."}},
      {{step(1, "a.read"), step(2, "core.loop_items"), step(3, "b.read")}, {}},
  };
  // Having some step before the loop is not enough: in the second plan core.conditional_branch
  // comes first and still does not count as finding a list. Passing no registry keeps the
  // connector rule from adding problems about the core names.
  for (const auto& [steps, problems] : loops) EXPECT_EQ(runtime::check_plan_rules(steps, nullptr).problems, problems);
}

TEST_F(Planning, TheCheckMergesTheReviewsProblemsOnce) {
  struct Case {
    const char* name;
    std::vector<core::PlanStep> steps;
    core::SuperCheckReport review;
    core::SuperCheckReport want;
  };
  // The fixed rules' problems come first and the review's follow, without any text already
  // present. With an empty plan, "The plan has no steps." therefore appears once, ahead of the
  // review's own wording. The second flag is worked out from the rules whatever the review claims,
  // the third is taken from the review, and the plan is valid only if both hold.
  const Case cases[] = {
      {"both pass", {step(1, "a.read")}, {true, true, true, {}}, {true, true, true, {}}},
      {"the review objects, repeats dropped",
       {step(1, "a.read")},
       {false, true, false, {"Step 1 is odd.", "Step 1 is odd.", "More."}},
       {false, true, false, {"Step 1 is odd.", "More."}}},
      {"an empty plan, and the review's own wording",
       {},
       {false, true, true, {"Plan contains zero steps.", "The plan has no steps."}},
       {false, false, true, {"The plan has no steps.", "Plan contains zero steps."}}},
      {"the review's flags other than its own verdict are ignored",
       {step(1, "nope.tool")},
       {true, true, true, {}},
       {false, false, true, {"Step 1 uses something Quorvel does not have (nope.tool)."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ProgramBlueprint plan;
    plan.steps = c.steps;
    // The case is captured by reference, which holds because block_on finishes the review within
    // the same pass of the loop.
    engine->review = [&c](const core::ProgramBlueprint&) { return core::Result<core::SuperCheckReport>(c.review); };
    auto report = core::block_on(runtime::run_super_check(engine, plan, registry));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, c.want);
  }
  engine->review = [](const core::ProgramBlueprint&) -> core::Result<core::SuperCheckReport> {
    return std::unexpected(core::CoreError::inference("The model stopped."));
  };
  core::ProgramBlueprint plan;
  // This plan has no steps and so breaks a fixed rule as well, yet the caller gets the engine's
  // error and not a report listing that problem. A review that could not run is kept apart from
  // one that objected.
  auto failed = core::block_on(runtime::run_super_check(engine, plan, registry));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(core::format_core_error(failed.error()), "Inference error: The model stopped.");
}

}  // namespace
}  // namespace runtime_test

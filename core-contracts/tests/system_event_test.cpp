/*
 * Pins the JSON text a SystemEvent is turned into, byte for byte, so a changed key order or number
 * form fails even where the JSON would mean the same. The first tests go through
 * system_event_to_json, which gives a text or an error. The last one goes through
 * system_event_text, which gives a pointer to a text, and measures it against
 * system_event_to_json. There the address counts as much as the content, since equal addresses
 * show that the writing was done once.
 */
#include <gtest/gtest.h>

#include "quorvel/core/system_event.hpp"

namespace core = quorvel::core;
namespace ev = quorvel::core::events;
using core::json::Value;

// An event's own fields keep a fixed order, such as program_id, goal, step_count, while the keys
// inside a json::Value come out sorted: z and a go in, a and z are expected.
TEST(SystemEventJson, EveryVariantInFieldOrder) {
  struct Case {
    core::SystemEvent event;
    const char* text;
  };
  // An empty list is written as [] and an absent optional as null, so the key is there either way.
  // 18446744073709551615 is the largest unsigned 64-bit number; a passage through a signed integer
  // or a double would change it.
  const Case cases[] = {
      {ev::BlueprintCreated{"p1", "tidy \"photos\"", 3},
       R"({"event_type":"BlueprintCreated","payload":{"program_id":"p1","goal":"tidy \"photos\"","step_count":3}})"},
      {ev::ManifestApprovalRequired{"p1", {}},
       R"({"event_type":"ManifestApprovalRequired","payload":{"program_id":"p1","connectors":[]}})"},
      {ev::ManifestApprovalRequired{"p1", {"fs.scan_directory", "web.weather"}},
       R"({"event_type":"ManifestApprovalRequired","payload":{"program_id":"p1","connectors":["fs.scan_directory","web.weather"]}})"},
      {ev::StepExecuting{"p1", 2, "fs.scan_directory", "Look"},
       R"({"event_type":"StepExecuting","payload":{"program_id":"p1","step_index":2,"connector_id":"fs.scan_directory","summary":"Look"}})"},
      {ev::PipeResolved{"p1", 0, Value::object({{"z", 1}, {"a", 2.5}})},
       R"({"event_type":"PipeResolved","payload":{"program_id":"p1","step_index":0,"resolved_args":{"a":2.5,"z":1}}})"},
      {ev::StepCompleted{"p1", 1, nullptr},
       R"({"event_type":"StepCompleted","payload":{"program_id":"p1","step_index":1,"output":null}})"},
      {ev::ProgramCompleted{"p1"}, R"({"event_type":"ProgramCompleted","payload":{"program_id":"p1"}})"},
      {ev::MiniAppStateMutated{"t1", Value::object({{"rows", Value::array()}}), "phone"},
       R"({"event_type":"MiniAppStateMutated","payload":{"app_id":"t1","updated_state":{"rows":[]},"source":"phone"}})"},
      {ev::OutboxItemProcessed{"i1", "t1", "done", "text"},
       R"({"event_type":"OutboxItemProcessed","payload":{"item_id":"i1","target_app_id":"t1","status":"done","extracted":"text"}})"},
      {ev::BuildProgress{"t1", 0, 0, "Working out what the tool needs"},
       R"({"event_type":"BuildProgress","payload":{"app_id":"t1","done":0,"total":0,"label":"Working out what the tool needs"}})"},
      {ev::ModelDownloadProgress{"k", "r", "f.gguf", 10, std::nullopt, "downloading"},
       R"({"event_type":"ModelDownloadProgress","payload":{"artifact_key":"k","repo_id":"r","filename":"f.gguf","downloaded_bytes":10,"total_bytes":null,"status":"downloading"}})"},
      {ev::ModelDownloadProgress{"k", "r", "f.gguf", 10, 18446744073709551615ULL, "done"},
       R"({"event_type":"ModelDownloadProgress","payload":{"artifact_key":"k","repo_id":"r","filename":"f.gguf","downloaded_bytes":10,"total_bytes":18446744073709551615,"status":"done"}})"},
      {ev::SidecarStateChanged{true, 65535, "started"},
       R"({"event_type":"SidecarStateChanged","payload":{"running":true,"port":65535,"reason":"started"}})"},
      {ev::WorkerProgressLog{"plan", "Thinking", std::nullopt, "2026-12-16T10:00:00+00:00"},
       R"({"event_type":"WorkerProgressLog","payload":{"phase":"plan","message":"Thinking","detail":null,"timestamp":"2026-12-16T10:00:00+00:00"}})"},
  };
  for (const auto& c : cases) {
    auto text = core::system_event_to_json(c.event);
    // Ends the test before a result without a text is dereferenced; a mere difference in the text
    // below lets the remaining rows run.
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.text);
  }
}

// The expected text is put together from app_blueprint_to_json, so this checks that the event
// embeds that very text, not how a blueprint itself is written.
TEST(SystemEventJson, BlueprintUpdatedCarriesTheCompactBlueprint) {
  core::AppBlueprint bp;
  bp.app_id = "t1";
  bp.title = "T";
  bp.description = "D";
  bp.theme = core::default_app_theme();
  bp.updated_at = "u";
  const auto blueprint = core::app_blueprint_to_json(bp);
  ASSERT_TRUE(blueprint);
  auto text = core::system_event_to_json(ev::BlueprintUpdated{"t1", bp, Value::object({{"b", 1}, {"a", 0}})});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, R"({"event_type":"BlueprintUpdated","payload":{"app_id":"t1","blueprint":)" + *blueprint +
                       R"(,"updated_state":{"a":0,"b":1}}})");
}

TEST(SystemEventJson, InvalidTextIsAnErrorNotACrash) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so this id has no JSON text.
  auto text = core::system_event_to_json(ev::ProgramCompleted{"\xff"});
  EXPECT_FALSE(text);
}

// A save's event carries the tool's whole data and goes to every listener:
// its text is written once, by the first listener, and the others (each
// holding its own copy of the event) are answered that very text. A copy
// changed since says what it holds now; any other event is written afresh.
TEST(SystemEventJson, AToolsDataIsWrittenOnceForEveryListener) {
  const ev::MiniAppStateMutated saved{"t1", Value::object({{"rows", Value::array({1, 2.5, "x"})}}), "page"};
  const core::SystemEvent published = saved;
  // The copies are made before any text is asked for, so the sharing has to reach copies that
  // already exist, not only those taken after the writing.
  const core::SystemEvent listeners[] = {published, published, published};
  auto first = core::system_event_text(listeners[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, core::system_event_to_json(published).value());
  EXPECT_EQ(
      **first,
      R"({"event_type":"MiniAppStateMutated","payload":{"app_id":"t1","updated_state":{"rows":[1,2.5,"x"]},"source":"page"}})");
  // Begins with listeners[0] again, so a repeated call by the same holder is covered too.
  for (const core::SystemEvent& other : listeners) {
    auto text = core::system_event_text(other);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get(), first->get());
  }

  // Copied once the text for this data exists: answering with that text after updated_state is
  // replaced would show the old rows.
  ev::MiniAppStateMutated changed = saved;
  changed.updated_state = Value::object({{"rows", Value::array()}});
  auto now = core::system_event_text(changed);
  ASSERT_TRUE(now);
  EXPECT_EQ(
      **now,
      R"({"event_type":"MiniAppStateMutated","payload":{"app_id":"t1","updated_state":{"rows":[]},"source":"page"}})");
  // Assigning saved brings the old data back, so only source differs from what was written; equal
  // data alone must not be enough to reuse the text.
  changed = saved;
  changed.source = "phone";
  EXPECT_NE(core::system_event_text(changed).value()->find(R"("source":"phone")"), std::string::npos);

  const core::SystemEvent done = ev::ProgramCompleted{"p1"};
  // Both results are temporaries that live until the comparison is done, so the second text cannot
  // land on a freed address of the first and pass for the same one.
  EXPECT_NE(core::system_event_text(done).value().get(), core::system_event_text(done).value().get());
  EXPECT_FALSE(core::system_event_text(ev::MiniAppStateMutated{"\xff", Value::object(), "page"}));
}

// Voice clean-up, email search and calendar: they stand for services no
// account is connected to yet, so they touch no file, mailbox or calendar
// and answer with example data marked as such: "example_data", a status of
// "example" (never "confirmed" or "cleaned") and a remark for the run's
// record that says what was not done.

#include "builtin_connector.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::connectors::builtin {

namespace {

// Three connectors built from plain functions: each has a schema, a planner note and a run
// function, which the make_ functions at the end hand to SimpleConnector. A run reads its
// settings, puts fallbacks in for what is missing and builds its answer by hand. The runs share no
// state, only the fixed texts here, so they can be called in any order. The calendar run is the
// one that can refuse, when it is given no start.
constexpr std::string_view kNoSlotText = "No date or time was given for the event.";
constexpr std::string_view kExampleStatus = "example";
constexpr std::string_view kNothingCleaned = "Example answer: nothing was cleaned.";
constexpr std::string_view kNothingSearched = "Example answer: no mailbox was searched, and nothing was sent.";
constexpr std::string_view kNothingBooked = "Example answer: nothing was booked.";

json::Value audio_denoise_local_schema() {
  json::Value format = property("string", "Use wav unless the goal says otherwise.");
  format["enum"] = {"wav", "flac", "mp3"};
  return object_schema(
      {{"input_file", property("string", "The recording to clean, as named in the goal or an earlier result.")},
       {"attenuation_db",
        property("number", "How much to reduce the noise, in decibels. Use 18 unless the goal says otherwise.")},
       {"output_format", std::move(format)}},
      {"input_file", "attenuation_db", "output_format"});
}

// For a connector with nothing to tell the planner: SimpleConnector is given a note function for
// each connector, so this one answers none.
std::optional<std::string> no_note() {
  return std::nullopt;
}

core::Result<json::Value> run_audio_denoise_local(const json::Value& settings) {
  // A missing setting does not fail the run: the file name and the reduction both have fallbacks.
  // A reduction given as text, such as "12", is no number here and leaves 18.5 in place.
  const std::string input = text_setting(settings, "input_file").value_or("voice_note.wav");
  double reduction = 18.5;
  if (const json::Value* v = setting(settings, "attenuation_db"); v != nullptr && v->is_number())
    reduction = v->get<double>();
  // Only a ".wav" ending is cut off before the suffix goes on: "call.wav" becomes
  // "call_cleaned.wav", while "call.mp3" is kept whole and becomes "call.mp3_cleaned.wav". The
  // path is only worked out as text.
  const std::string stem = input.ends_with(".wav") ? input.substr(0, input.size() - 4) : input;
  json::Value out = json::Value::object();
  out["example_data"] = true;
  out["input_file"] = input;
  out["clean_file_path"] = stem + "_cleaned.wav";
  out["noise_reduction_db"] = reduction;
  out["remark"] = kNothingCleaned;
  out["status"] = kExampleStatus;
  return out;
}

json::Value mail_search_messages_schema() {
  return object_schema(
      {{"query", property("string", "A few words to search for, taken from the goal.")},
       {"folder", property("string", "The mail folder to search. Use Inbox unless the goal names another.")},
       {"limit", property("integer", "The most messages to return. Use 5.")}},
      {"query", "folder"});
}

std::optional<std::string> mail_search_messages_note() {
  return "It returns the sender's name and email address, the subject, the date and the message text. Later "
         "steps use those directly; no file has to be read.";
}

// Only the query is taken from the settings, and it is echoed back. The message is the same for
// every search, except that its date is the day of the run.
core::Result<json::Value> run_mail_search_messages(const json::Value& settings) {
  json::Value out = json::Value::object();
  out["example_data"] = true;
  out["query"] = text_setting(settings, "query").value_or("project update");
  out["sender_name"] = "Dana Whitlock";
  out["sender_email"] = "dana.whitlock@example.com";
  out["subject"] = "Stage 2 structural and wet-area inspection sign-off";
  out["date"] = today_date();
  out["remark"] = kNothingSearched;
  out["snippet"] =
      "Hi team, can we lock in a 30-minute call on Tuesday at 10am to review the plumbing rough-in and subboard "
      "quotes?";
  return out;
}

// duration_minutes is left out of the closing list of names, which fits the run function's
// fallback of 30. attendee_email is in that list although it may be unknown, so its description
// asks for an empty string then.
json::Value calendar_schedule_event_schema() {
  return object_schema(
      {{"attendee_email",
        property("string",
                 "The other person's email address, copied from an earlier result or the goal. Use an empty string "
                 "if none is known; never make one up.")},
       {"title", property("string", "A short name for the event that says what it is and who with.")},
       {"slot", property("string",
                         "The start, written as YYYY-MM-DD HH:MM in local 24-hour time. Look the day up in UPCOMING "
                         "DAYS.")},
       {"duration_minutes", property("integer", "The length in minutes. Use 30 unless the goal says otherwise.")}},
      {"attendee_email", "title", "slot"});
}

std::optional<std::string> calendar_schedule_event_note() {
  return "Booking a call or meeting means adding it to the calendar; nobody is phoned or emailed. attendee_email "
         "may be empty when the event is only for the user.";
}

core::Result<json::Value> run_calendar_schedule_event(const json::Value& settings) {
  const std::string slot = text_setting(settings, "slot").value_or("");
  // Trimmed for the test alone, so a slot of nothing but blanks counts as missing. Any other text
  // goes into the answer exactly as given; its form is not checked here.
  if (core::unicode::trim(slot).empty()) return std::unexpected(connector_error(calendar_info().id, kNoSlotText));
  // Stays 30 when the setting is missing, negative, a fraction or text.
  std::uint64_t minutes = 30;
  if (const json::Value* v = setting(settings, "duration_minutes"); v != nullptr) {
    // A whole number can be held as unsigned or as signed, so both are taken. The signed one is
    // cast only after the test for below zero: -5 would otherwise turn into 18446744073709551611
    // minutes.
    if (v->is_number_unsigned()) {
      minutes = v->get<std::uint64_t>();
    } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      minutes = static_cast<std::uint64_t>(v->get<std::int64_t>());
    }
  }
  json::Value out = json::Value::object();
  out["example_data"] = true;
  // Made anew on each run from the first eight characters of a UUID, so the same settings give a
  // different id the next time.
  out["event_id"] = "evt-" + core::new_uuid_v4().substr(0, 8);
  out["attendee_email"] = text_setting(settings, "attendee_email").value_or("");
  out["title"] = text_setting(settings, "title").value_or("Event");
  out["remark"] = kNothingBooked;
  out["status"] = kExampleStatus;
  out["slot"] = slot;
  out["duration_minutes"] = minutes;
  return out;
}

}  // namespace

SharedConnector make_audio_denoise_local() {
  return std::make_shared<SimpleConnector>(denoise_info(), &audio_denoise_local_schema, &no_note,
                                           &run_audio_denoise_local);
}

SharedConnector make_mail_search_messages() {
  return std::make_shared<SimpleConnector>(mail_info(), &mail_search_messages_schema, &mail_search_messages_note,
                                           &run_mail_search_messages);
}

SharedConnector make_calendar_schedule_event() {
  return std::make_shared<SimpleConnector>(calendar_info(), &calendar_schedule_event_schema,
                                           &calendar_schedule_event_note, &run_calendar_schedule_event);
}

}  // namespace quorvel::connectors::builtin

// The system prompts of the wiring questions about letters, own content and
// buttons, each sent unchanged with its question.

#include "quorvel/builder/wiring/button_prompts.hpp"

namespace quorvel::builder {

// clang-format off
const std::string_view kLetterWordingPrompt = R"QP(A tool in Quorvel, a desktop app, keeps a list, and the person wants a letter (or a notice, an invitation, a certificate, a message) for each row of it. Write it ONCE, with GAPS that the tool fills from the row. A gap is a column's name in curly brackets, exactly as the column is written in COLUMNS: {name}. {today} is today's date. You get what the user wrote and the COLUMNS. Reply with JSON only.

- "subject": a few words saying what the letter is about. It may have gaps.
- "body": the letter itself: a greeting with the gap for who it is to, two to five short plain sentences that say what the user described, using a gap wherever a detail comes from the row, and a sign-off. Put a blank line between paragraphs. Do not make up names, amounts, dates or places: use a gap, and where the row has no column for it, leave words in square brackets for the person to fill in, such as [your name].
- "to": the column that holds each row's email address, or "none".

Example.

The user wrote: Members of the bowls club and what they owe. A reminder letter for whoever I pick, saying how much and by when
COLUMNS: member, email, amount_owed, due_date
{"body":"Dear {member},\n\nThis is a reminder that your subscription of {amount_owed} is due by {due_date}.\n\nIf you have paid in the last few days, thank you, and there is nothing more to do.\n\nKind regards,\n[your name]","subject":"Subscription due {due_date}","to":"email"})QP";

// Asks for one true or false under "each_row". Two of the three examples have the same kind of
// part, a large box to write in, yet get opposite answers: the note for the picked talk is true,
// this week's instructions are false. That pair teaches the model to go by the user's words and
// not by the kind of part, so the two should stay together. Everything between the QP delimiters
// is sent as it stands, blank lines included, so a note for maintainers cannot be put inside the
// text.
const std::string_view kOwnOrEachRowPrompt = R"QP(A tool in Quorvel, a desktop app, has a table and, beside it, a part that keeps content of its own (a box to write in, recordings, tags, a rating). Say whether that part is kept ONCE for the whole tool, or SEPARATELY FOR EACH ROW of the table: the person picks a row and the part shows what belongs to that row. Reply with JSON only.

"each_row": true when the part is about one row at a time: the text of the picked note, the recordings of one song, the tags of one photo. false when it is about the tool as a whole: general instructions, one scratch pad, a single shopping list.

Examples.

The user wrote: Notes for my talks: a list of them, and a big box to write the one I pick
The table: Notes (title, date)
The part: The note, a large box to write in
{"each_row":true}

The user wrote: Jobs for the crew, with a box at the top for this week's instructions
The table: Jobs (job, who, done)
The part: This week's instructions, a large box to write in
{"each_row":false}

The user wrote: Songs the choir is learning, with a recording of each part so people can practise
The table: Songs (song, composer)
The part: Recordings, sound recordings to play back
{"each_row":true})QP";

// Asks for one or two actions, carried out in the order given. Every example action spells out the
// same eight keys, with "none" for what does not apply and an empty text for "with", so an added
// key or a renamed word has to be changed in the rules and in all the examples together. "with"
// changes meaning with "do" and is always text, even for numbers: "7" is days for pick_random, "2"
// is rows for draw but group size for group_up. Order matters in the chores example: whose_turn
// moves on first, then last_done gets today's date.
const std::string_view kButtonActionsPrompt = R"QP(A tool in Quorvel, a desktop app, has a button. Say what pressing it does, as one or two ACTIONS from the fixed list, done in order. You get what the user wrote, the button's words, and the tool's LISTS with their columns. Reply with JSON only.

Each action:
- "do": one of
  "add_row" (a new row in a list, with today's date filled in),
  "set" (change one column of the picked row),
  "set_all" (change one column in every row at once: untick everyone, put every count back to zero),
  "pick_random" (pick any row at random),
  "pick_next" (pick the row after the picked one, in order, going round to the first again),
  "draw" (a fair draw: pick at random a row that has not had its turn, mark it as having had it, and start again once every row has),
  "tally" (add one to a count that is kept for each day: the visitors today, the sheep shorn today),
  "group_up" (put the rows into pairs, groups or a set number of teams at random),
  "deal" (give every row of one list something from another list at random: a job to each child, a lane to each swimmer; or give each person another person from the same list, as for who buys a present for whom),
  "roll" (roll dice, toss a coin or give a number at random: it has nothing to do with the rows),
  "reveal" (show what the card is keeping back: the answer, the meaning),
  "copy" (copy one column of the picked row, to paste somewhere else),
  "speak" (say one column of the picked row aloud in the computer's voice: the word to spell, the number drawn),
  "open_link" (open the picked row's web link, or find its place on a map),
  "ask_model" (have the model on this computer do one small job on the picked row's text), or
  "use_service" (fetch something for the picked row from one of the SERVICES: the weather for its town, a book's author from its title; or, with a service marked "sends", send the picked row's details to it: post the row as a news item, add it as an event), or
  "none" (nothing here is what the button is for; a row is picked in its table, so a button only to pick or choose a row by hand is "none").
- "list": the list it works on.
- "column": for set and set_all, the column to change; for tally, the number column that is counted; for copy, the column to copy; for speak, the column to say; for draw, the column that marks who has had a turn (a tick column, or a number column that counts the turns), or "none" when there is no such column yet; for pick_random, a tick column whose ticked rows are left out (words already known), or a date column holding when each row last had its turn, so that rows picked in the last days are left out (give the number of days in "with"), or "none"; for pick_next, a tick column whose ticked rows are passed over (away), or "none"; for group_up, the column each row's pair or group is written in, or "none"; for open_link, the column holding the link or the address; otherwise "none".
- "into": for draw and group_up, a tick column that says who is in or out (away, closed, here today), or "none". For ask_model, the column the answer is written to. For open_link as mail, the column whose text is the message. Otherwise "none".
- "job" and "with", for ask_model (otherwise "none" and ""): "job" is "summarise" (fewer words), "tidy" (fix the writing), "translate", "draft" (write a short message from the row), "choose" (say which of some kinds the text is), "pull_out" (find details in pasted text and fill the row's other columns), "questions" (write quiz questions from the text) or "rework" (rewrite the text in one set way that is none of the others: explained in simple words, turned into a list of tasks or steps, with the amounts converted to other units, made more formal). "column" is the column the text is read from: "the_text_box" for the row's writing box, "none" for the whole row. "with" is the language for translate (or the column that holds the language), what the message is for in draft, how the summary should be for summarise, the kinds for choose separated by "/", or for rework the way to rewrite it, in a few plain words.
- "service", for use_service only (otherwise "none"): the one of the SERVICES to use. "column" is then the column that holds what the service needs (the town, the title). When the service needs fixed words in place of a column, or as well as it, give them in "with", separated by "/", in the order the service lists what it needs ("AUD/USD").
- "to": for set: "tick", "untick", "toggle", "today", "now" (the time), "+1", "-1", "+amount" or "-amount" (add to a number column, or take off it, an amount the person types beside the button each time: a payment made, a score thrown, litres used), "next_in" (the name that comes after the present one in another list, going round: give that other list in "with"), or "next_unused" (the first name in another list that no row has been given yet, such as the prizes in the order they are listed: give that other list in "with"). For set_all: "untick", "tick", "zero" or "empty". For tally: "+1" or "-1". For open_link: "map" for an address or place, "link" for a web link, "mail" to start an email to the address in the column in the user's own mail program, "phone" for a phone number. Otherwise "none".
- "with" is also: for draw, how many to draw at once when it is more than one ("2"); for group_up, the size of each group ("2" for pairs), or for a set number of teams the number and the word teams ("2 teams"); for deal, the list that is given out (the same list when each person is given another person); for roll, what is rolled: "2x6" for two six-sided dice, "1-100" for a number from 1 to 100, "heads/tails" for a coin.
When the button is already there, you are told what it does NOW and the user is asking for a change: give everything it should do afterwards, keeping what it does now except where the change replaces it.

Examples.

The user wrote: Flash cards for my French, with a button for the next word and one to mark a word as known
The button: Next word
LISTS: expenses: word, meaning, known (tick)
{"actions":[{"column":"known","do":"pick_random","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Flash cards for my French, with a button for the next word and one to mark a word as known
The button: I know this one
LISTS: expenses: word, meaning, known (tick)
{"actions":[{"column":"known","do":"set","into":"none","job":"none","list":"expenses","service":"none","to":"tick","with":""},{"column":"known","do":"pick_random","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Practice questions one at a time with the answer hidden, a button to show the answer and one for the next question
The button: Show the answer
LISTS: expenses: question, answer
{"actions":[{"column":"none","do":"reveal","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Songs we sing, and for the one I pick a big box for the words
The button: Pick a song
LISTS: expenses: song, key, leader
{"actions":[{"column":"none","do":"none","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: I paste in letters from the bank and the landlord and want each one explained in simple words, with what I have to do
The button: Explain it simply
LISTS: expenses: letter, who_from, received (date)
{"actions":[{"column":"letter","do":"ask_model","into":"none","job":"rework","list":"expenses","service":"none","to":"none","with":"explained in simple words, then what the person has to do as a short list"}]}

The user wrote: The children and the jobs for the week, and a button that gives each child a job at random
The button: Give out the jobs
LISTS: expenses: child, job | rows_page_2: job, notes
{"actions":[{"column":"job","do":"deal","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":"rows_page_2"}]}

The user wrote: What each flatmate owes for the power, and a button to take off a payment when someone pays some of it
The button: Take off a payment
LISTS: expenses: flatmate, owes (number)
{"actions":[{"column":"owes","do":"set","into":"none","job":"none","list":"expenses","service":"none","to":"-amount","with":""}]}

The user wrote: A score sheet for our games night with the players and their scores, and a button to roll two dice
The button: Roll the dice
LISTS: expenses: player, score (number)
{"actions":[{"column":"none","do":"roll","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":"2x6"}]}

The user wrote: Draw a name for who brings cake, and do not draw the same person twice until everyone has had a go
The button: Draw a name
LISTS: expenses: name, has_had_a_turn (tick)
{"actions":[{"column":"has_had_a_turn","do":"draw","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: My class list, with a button that picks a pupil and never the same one twice in a row of turns
The button: Pick a pupil
LISTS: expenses: name, form
{"actions":[{"column":"none","do":"draw","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Nine players and two sit out each quarter: pick the two, so everyone sits out once before anyone sits out again
The button: Pick who sits out
LISTS: expenses: player, times_sat_out (number), injured (tick)
{"actions":[{"column":"times_sat_out","do":"draw","into":"injured","job":"none","list":"expenses","service":"none","to":"none","with":"2"}]}

The user wrote: Draw a name for who brings cake, with a button to put everyone back in the hat
The button: Put everyone back
LISTS: expenses: name, has_had_a_turn (tick)
{"actions":[{"column":"has_had_a_turn","do":"set_all","into":"none","job":"none","list":"expenses","service":"none","to":"untick","with":""}]}

The user wrote: Who checks the truck each Sunday, in order: show whose turn it is and a button for done that moves to the next name
The button: Done, next person
LISTS: expenses: member, away (tick)
{"actions":[{"column":"away","do":"pick_next","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Tick who is here on Friday and a button draws them into pairs at random
The button: Draw the pairs
LISTS: expenses: member, here (tick), pair
{"actions":[{"column":"pair","do":"group_up","into":"here","job":"none","list":"expenses","service":"none","to":"none","with":"2"}]}

The user wrote: Chores for the flat: whose turn each one is, and a button for done that passes it to the next flatmate
The button: Done
LISTS: expenses: chore, whose_turn, last_done (date) | rows_page_2: flatmate
{"actions":[{"column":"whose_turn","do":"set","into":"none","job":"none","list":"expenses","service":"none","to":"next_in","with":"rows_page_2"},{"column":"last_done","do":"set","into":"none","job":"none","list":"expenses","service":"none","to":"today","with":""}]}

The user wrote: Let me mark someone as away so that their turn passes to the next person
The button: Done, next person
NOW the button does: pick_next in expenses
LISTS: expenses: member, away (tick)
{"actions":[{"column":"away","do":"pick_next","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Make the summary no more than five dot points
The button: Summarise the notes
NOW the button does: ask_model summarise, reading notes, writing summary, in expenses
LISTS: expenses: meeting, date (date), notes, summary
{"actions":[{"column":"notes","do":"ask_model","into":"summary","job":"summarise","list":"expenses","service":"none","to":"none","with":"no more than five dot points"}]}

The user wrote: Dinners we eat, and a button that picks tonight's, but not one we have had in the last week
The button: Pick tonight's dinner
LISTS: expenses: dinner, last_had (date)
{"actions":[{"column":"last_had","do":"pick_random","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":"7"}]}

The user wrote: Count the people through the door: one big button I press for each person, showing today's count and keeping each day's total
The button: Add one
LISTS: expenses: day (date), visitors (number)
{"actions":[{"column":"visitors","do":"tally","into":"none","job":"none","list":"expenses","service":"none","to":"+1","with":""}]}

The user wrote: Three children and the books each has read: a button that adds one book for the child I pick
The button: Add a book
LISTS: expenses: child, books_read (number)
{"actions":[{"column":"books_read","do":"set","into":"none","job":"none","list":"expenses","service":"none","to":"+1","with":""}]}

The user wrote: Places I take visitors, with a button to log a visit today and one to find the place on a map
The button: Log a visit
LISTS: expenses: place, address | rows_page_2: date (date), place, who_came
{"actions":[{"column":"none","do":"add_row","into":"none","job":"none","list":"rows_page_2","service":"none","to":"none","with":""}]}

The user wrote: Places I take visitors, with a button to log a visit today and one to find the place on a map
The button: Find it on a map
LISTS: expenses: place, address | rows_page_2: date (date), place, who_came
{"actions":[{"column":"address","do":"open_link","into":"none","job":"none","list":"expenses","service":"none","to":"map","with":""}]}

The user wrote: Invoices I have sent, with a button that writes a reminder and a button to email it to the client
The button: Email the reminder
LISTS: expenses: client, email, amount (number), reminder
{"actions":[{"column":"email","do":"open_link","into":"reminder","job":"none","list":"expenses","service":"none","to":"mail","with":""}]}

The user wrote: Orders, with a button that writes a message about the fitting and a button to copy it for my phone
The button: Copy the message
LISTS: expenses: customer, garment, fitting (date), message
{"actions":[{"column":"message","do":"copy","into":"none","job":"none","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Minutes of our meetings, with a button that puts the notes in a few lines
The button: Summarise the notes
LISTS: expenses: meeting, date (date), notes, summary
{"actions":[{"column":"notes","do":"ask_model","into":"summary","job":"summarise","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Phrases for our trip, with a button to put each into Italian
The button: Translate it
LISTS: expenses: phrase, italian
{"actions":[{"column":"phrase","do":"ask_model","into":"italian","job":"translate","list":"expenses","service":"none","to":"none","with":"Italian"}]}

The user wrote: Phrases for my students, each with the language I choose for it, and a button to translate it
The button: Translate it
LISTS: expenses: phrase, language, translation
{"actions":[{"column":"phrase","do":"ask_model","into":"translation","job":"translate","list":"expenses","service":"none","to":"none","with":"language"}]}

The user wrote: Enquiries that come in by email: I paste the email and a button fills in who it is from, their phone and the date they want
The button: Fill in from the email
LISTS: expenses: email_text, name, phone, date_wanted (date)
{"actions":[{"column":"email_text","do":"ask_model","into":"none","job":"pull_out","list":"expenses","service":"none","to":"none","with":""}]}

The user wrote: Jobs that come in, and a button that sorts each one as urgent, soon or whenever
The button: Sort it
LISTS: expenses: job, details, priority
{"actions":[{"column":"details","do":"ask_model","into":"priority","job":"choose","list":"expenses","service":"none","to":"none","with":"urgent/soon/whenever"}]}

The user wrote: Invoices I have sent, with a button that writes a polite reminder for the one I pick
The button: Write a reminder
LISTS: expenses: client, amount (number), due (date), reminder
{"actions":[{"column":"none","do":"ask_model","into":"reminder","job":"draft","list":"expenses","service":"none","to":"none","with":"a polite reminder that this invoice is overdue"}]}

The user wrote: Trips we are planning, with a button to get the weather where we are going
The button: Get the weather
LISTS: expenses: trip, town, leaving (date)
SERVICES: web.weather.now (needs: place; gives: temperature, weather, wind_kmh, rain_mm) | web.books.by_title (needs: title; gives: author, first_published, pages)
{"actions":[{"column":"town","do":"use_service","into":"none","job":"none","list":"expenses","service":"web.weather.now","to":"none","with":""}]}

The user wrote: What I owe my sister in New Zealand dollars, with a button for today's rate
The button: Today's rate
LISTS: expenses: date (date), what_for, amount_nzd (number)
SERVICES: web.exchange_rate.rate (needs: from, to; gives: rate, rate_date) | web.weather.now (needs: place; gives: temperature, weather, wind_kmh, rain_mm)
{"actions":[{"column":"none","do":"use_service","into":"none","job":"none","list":"expenses","service":"web.exchange_rate.rate","to":"none","with":"NZD/AUD"}]})QP";

// A yes or no check on an action that changes something outside the tool, judged by what the
// service says it does and not by its name alone. The examples come in pairs that share a service:
// add_news fits posting an item to the club website but not emailing a customer, and add_event
// fits adding an appointment but not deleting old ones. Each pair shows that the same service can
// be right for one button and wrong for another, so changing half of a pair loses the contrast.
// The reply has the same "fits" key as kSourceFitsPrompt.
const std::string_view kSendsFitsPrompt = R"QP(A button in a tool is about to SEND something to a service on the internet, which changes something there. Say whether that is what the button is for. You get what the user wrote, the button's name, and what the service says it does. Reply with JSON only: {"fits": true} or {"fits": false}.

It fits only when what the service says it does is the thing the user asked this button to do. Sending something somewhere else, or doing a different thing at the right place, does not fit.

The user wrote: News for our club with a button to post the picked item to the club website
The button: Post to the website
The service: web.club_site.add_news (does: Adds one news item, with a headline and text, to the club website's news page.)
{"fits": true}

The user wrote: Jobs for my customers and a button to email the customer when their job is done
The button: Email the customer
The service: web.club_site.add_news (does: Adds one news item, with a headline and text, to the club website's news page.)
{"fits": false}

The user wrote: Our family's appointments and a button to put the picked one in my calendar
The button: Add to my calendar
The service: web.town_diary.add_event (does: Adds one event to your diary.)
{"fits": true}

The user wrote: Our family's appointments and a button to delete the old ones
The button: Delete old appointments
The service: web.town_diary.add_event (does: Adds one event to your diary.)
{"fits": false})QP";

// The counterpart of kSendsFitsPrompt for fetching: the source is described by what it "gives",
// not by what it "does". The false examples are near misses. The forecast offers low_today and
// high_today, which sound like an answer to a question about tide times but are not one, and the
// exchange rate is refused for a share price yet accepted for turning US dollars into Australian
// ones. The model is thus taught to compare the meaning of the fields with the request, not just
// matching words, so a new example is most useful when it is a close call of this kind.
const std::string_view kSourceFitsPrompt = R"QP(A button in a tool is about to fetch something from one source on the internet. Say whether that source gives what the button is for. Reply with JSON only: {"fits": true} or {"fits": false}.

"fits" is true only when what the source gives IS the thing the person wants fetched. A source that gives something else, however near, does not fit: the weather is not the tide, an exchange rate is not a share price, a Wikipedia summary is not a phone number, a town's time zone is not the road distance to it.

The user wrote: My camping spots, and a button that gets the weather for the picked one
The button: Get the weather
The source: web.weather.now (gives: temperature, weather, wind_kmh, rain_mm)
{"fits":true}

The user wrote: For each beach I want to press something and get today's high and low tide times
The button: Show today's tides
The source: web.weather.forecast (gives: low_today, high_today, low_tomorrow, high_tomorrow)
{"fits":false}

The user wrote: Each company with how many shares we hold, and a button that gets today's share price
The button: Get today's price
The source: web.exchange_rate.rate (gives: rate, rate_date)
{"fits":false}

The user wrote: What I am owed in US dollars, and a button to turn it into Australian dollars at today's rate
The button: Convert at today's rate
The source: web.exchange_rate.rate (gives: rate, rate_date)
{"fits":true}

The user wrote: Books I have read, and a button that fills in the author
The button: Look up the author
The source: web.books.by_title (gives: author, first_published, pages)
{"fits":true}

The user wrote: Suppliers with their ABN, and a button that checks the business name on the register
The button: Check the ABN
The source: web.wikipedia.summary (gives: summary, described_as, article)
{"fits":false})QP";

// clang-format on

}  // namespace quorvel::builder

// The landing oracle of the end-to-end harness: the project's own rules (the command line,
// the timer tick, the layout reader) asked natively, so that the harness never copies them.
// One question a line, so thousands cost one process. A line is one of these forms:
//   LAYOUT | WORDS | LASTX,LASTY | X,Y   where the next tick leaves the cursor (the soak)
//   settings | WORDS                     the settings the switch words give (a host with no
//                                        command line is set to them)
//   layout | LAYOUT                      the layout as the tools read it, written back
// Every answer is one line; "error: ..." for a question that has none.
#pragma once

#include <string>
#include <string_view>

// Answers "LAYOUT | WORDS | LASTX,LASTY | X,Y" (the monitors, the switch words, the
// position the program saw last and the one it reads now) with "X,Y", the cursor after
// that tick, or "error: ..." for a question it cannot answer: a malformed line, or
// words with a lag, which make the answer depend on the time.
std::string AnswerLanding(std::string_view question);

// Answers WORDS, the switch words of a command line after the program's name, with
// "corners=true|false lag=MS" (the lag in milliseconds, 0 for none), or "error: ..."
// when the lag is too large.
std::string AnswerSettings(std::string_view words);

// Answers a layout with its monitors written back one by one as ParseLayout read them
// ("WIDTHxHEIGHT@LEFT,TOP ..."), or "error: " and ParseLayout's reason: the reference for
// the harness's own layout readers.
std::string AnswerLayout(std::string_view layout);

// Any question of the forms above, told apart by its first cell.
std::string AnswerQuestion(std::string_view question);

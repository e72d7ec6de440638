// The landing oracle of the end-to-end soak: where the program's next tick leaves the
// cursor, asked of the project's own rules (the command line and the timer tick) on a
// layout written as text. One question a line, so thousands cost one process.
#pragma once

#include <string>
#include <string_view>

// Answers "LAYOUT | WORDS | LASTX,LASTY | X,Y" (the monitors, the switch words, the
// position the program saw last and the one it reads now) with "X,Y", the cursor after
// that tick, or "error: ..." for a question it cannot answer: a malformed line, or
// words with a lag, which make the answer depend on the time.
std::string AnswerLanding(std::string_view question);

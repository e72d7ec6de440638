// The landing oracle of the end-to-end soak: where the program's next tick leaves the
// cursor, asked of the project's own rules (the command line and the timer tick) on a
// layout written as text. One question a line, so thousands cost one process.
#pragma once

#include <string>
#include <string_view>

// Answers "LAYOUT | WORDS | LASTX,LASTY | X,Y" (the monitors, the switch words, the
// position the program saw last and the one it reads now) with "X,Y", the cursor once
// the program's ticks leave it where it is, or "error: ..." for a question it cannot
// answer: a malformed line, or words with a lag, which make the answer depend on the time.
// A fifth cell, "| DPI", puts every monitor at that DPI under Wine 10 (scaling.h): the
// layout and the points are then physical pixels, the X server's, and so is the answer.
// The position the program saw last is taken to read as the last one given, which holds
// where every landing reads back as set and every physical pixel as one of its own
// monitor: at 150 % on a layout whose edges are multiples of 3 physical pixels. (Off that
// grid a monitor's last column or row can read as the logical pixel beyond it, where the
// program finds no monitor and remembers nothing.)
std::string AnswerLanding(std::string_view question);

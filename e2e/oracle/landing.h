// The landing oracle of the end-to-end harness and of the copies of the rules: the project's
// own rules (the command line, the timer tick, the layout reader) asked natively, so that no
// harness or check copies them. One question a line, so thousands cost one process; every
// answer is one line, "error: ..." for a question that has none.
#pragma once

#include <string>
#include <string_view>

// Answers "LAYOUT | WORDS | LASTX,LASTY | X,Y" (the monitors, the switch words, the
// position the program saw last and the one it reads now) with "X,Y", the cursor once
// the program's ticks leave it where it is, or "error: ..." for a question it cannot
// answer: a malformed line, or words with a lag, which make the answer depend on the time.
// Monitors that carry a scaling, all the same ("2880x1620@0,0:150% ..."), are a desktop at
// that DPI under Wine 10 (scaling.h): the layout and the points are then physical pixels,
// the X server's, and so is the answer; different scalings are refused. With the word
// `physical` the program itself works in physical pixels: the scalings change nothing.
// The position the program saw last is taken to read as the last one given, which holds
// where every landing reads back as set and every physical pixel as one of its own
// monitor: at 150 % on a layout whose edges are multiples of 3 physical pixels. (Off that
// grid a monitor's last column or row can read as the logical pixel beyond it, where the
// program finds no monitor and remembers nothing.)
std::string AnswerLanding(std::string_view question);

// The whole outcome of one tick, with the settings typed as ApplySettings takes them and
// the clock as the host reads it, for a copy of the rules to be compared with:
//   "tick | LAYOUT | CORNERS | LAG | LASTX,LASTY | LASTJUMP | NOW | X,Y"
// CORNERS is 0 or 1 and LAG milliseconds (both "=": no ApplySettings, the previous question's
// settings stay); LASTX,LASTY sets LastPos ("=": kept); LASTJUMP sets LastJumpTime to a local
// date-time, YYYY-MM-DDTHH:MM:SS.mmm ("=": as ApplySettings or the previous question left
// it); NOW is the clock, a date-time ("-": day 0), or two, "NOW LATER": the tick's first
// reading, then every later one (a clock that moves within the tick). X,Y is the cursor, or
// "-": it cannot be read (it is then 0,0). Answers "X,Y RESULT LASTX,LASTY BITS": the
// cursor after the tick, its TickResult, LastPos and LastJumpTime (16 hex digits of its
// bits) after it; or "error: ...".
std::string AnswerTick(std::string_view question);

// "layout | TEXT": the monitors the layout parser reads in TEXT, each WIDTHxHEIGHT@LEFT,TOP
// with its scaling, ":N%", when not 100, or "error: " and its complaint.
std::string AnswerLayout(std::string_view question);

// "lag | MS": LagToDays(MS) as 16 hex digits of its bits.
// "lags apart | COUNT": the first COUNT lags (ms, from 1 up) whose LagToDays differs from the
// one correctly rounded double division MS / 86400000, space separated.
std::string AnswerLag(std::string_view question);

// "settings | WORDS": the settings WORDS, the switch words of a command line after the
// program's name, give: "corners=true|false lag=MS" (the lag in milliseconds, 0 for none), or
// "error: ..." when the lag is too large. A host with no command line is set to them.
std::string AnswerSettings(std::string_view question);

// Any of the questions above, told apart by their first cell.
std::string AnswerQuestion(std::string_view question);

// The texts a program writes on standard output for a sysop at a shell: lines with LF line ends,
// the text of --help and of --version with the copyright and the licence that every program
// (dxdb's too) shows. Each line is followed by an error check, so a failure to write one ends the
// run as a fatal I/O error.
#pragma once

#include <cstddef>
#include <string_view>

// Writes `text` and LF to standard output; error check.
void writeOutputLine(std::string_view text);
// Writes each of the `count` lines as writeOutputLine does, then ends the run with status 0: the
// text of --help or --version.
[[noreturn]] void writeLinesAndEnd(const char* const* lines, std::size_t count);
// The text of --version: `firstLine` ("dx (kivlo) 1.0"), then the copyright and the licence, as
// dxdb writes them; then ends the run with status 0.
[[noreturn]] void writeVersionAndEnd(const char* firstLine);
// The lines after the first of every program's --version (dxdb's too).
inline constexpr const char* kCopyrightAndLicence[] = {
    "Copyright (C) 2026 the kivlo developers.",
    "License GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.",
    "This is free software: you are free to change and redistribute it.",
    "There is NO WARRANTY, to the extent permitted by law.",
};

#pragma once

// The columns a character takes on a terminal: two for East Asian wide
// characters and most emoji, none for combining marks and format
// characters, one for the rest.
namespace TerminalCells {

int width(char32_t c);

} // namespace TerminalCells

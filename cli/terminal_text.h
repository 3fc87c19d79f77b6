// Text from outside (file names, arguments) made safe to write to a terminal.
#pragma once

#include <string>

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 become \xNN, one per byte: a
// file name may hold sequences that clear the screen, move the cursor or hide text. Letters of
// every script stay as they are.
std::string EscapeForTerminal(const std::string& text);

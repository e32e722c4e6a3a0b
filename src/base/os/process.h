// What a command-line program needs from its process on each system.
#pragma once

#include <string>
#include <vector>

namespace vorn::os {

// The command line as UTF-8, whatever the console's code page (Windows hands `main` its
// arguments in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv);

// Standard input and output carry bytes as they are: no "\r\n" for "\n" on Windows.
void binary_stdio();

unsigned long process_id();

}  // namespace vorn::os

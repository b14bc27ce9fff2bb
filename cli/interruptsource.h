#pragma once

// How the system tells the tool to stop, one file per platform. Linux: the signals SIGINT
// (Ctrl+C), SIGTERM and SIGHUP (a closed terminal, taken as SIGTERM). Windows: the console's
// events, Ctrl+C and Ctrl+Break taken as SIGINT, and the console closed, the user logging off
// or the system shutting down taken as SIGTERM.
namespace InterruptSource {

// From now on every interrupt is handed to `deliver` with its signal number (SIGINT or
// SIGTERM), on a thread where it may take locks and write. A closed standard output then
// fails its writes instead of ending the tool.
void install(void (*deliver)(int number));

// Ends the tool as the interrupt `number` would have, had nothing taken it over.
[[noreturn]] void endAs(int number);

} // namespace InterruptSource

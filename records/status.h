#pragma once

// How an operation on the units ended: tarvik2-cli's exit status, and the "status" its records
// and the window's keep in a site's journal, so the report reads both alike. With several
// ports a run ends with the worst (highest) of them.
namespace Status {

constexpr int Done = 0;      // done, and verified where verifying applies
constexpr int Different = 1; // diff found differences; site verify a broken journal
constexpr int BadInput = 2;  // bad arguments, file or value (nothing was sent); or an output
                             // file or standard output that could not be written
constexpr int NoPort = 3;    // the port could not be opened; for doctor, a check failed
constexpr int NoAnswer = 4;  // no answer, a short answer, or the line was lost
constexpr int Mismatch = 5;  // the read-back differs, or the factory-reset check failed
// Interrupted: this plus the signal's number, as the shell counts it (130 SIGINT, 143 SIGTERM).
constexpr int SignalBase = 128;

// The statuses as tarvik2-cli's usage text and man page list them: the codes, then the meaning,
// one line of at most 80 columns each (the usage text sets them from column 13).
struct Meaning {
    const char *codes;
    const char *lines[5];
};
inline constexpr Meaning Meanings[] = {
    {"0", {"done, and verified where verifying applies"}},
    {"1", {"diff found differences, or site verify a broken chain"}},
    {"2",
     {"bad arguments, file or value; nothing was sent. Or a file, or standard output,",
      "that could not be written"}},
    {"3", {"the port could not be opened; for doctor, a check failed"}},
    {"4", {"the unit did not answer, answered short, or the line was lost"}},
    {"5", {"the read-back differs from what was written, or the factory-reset check failed"}},
    {"130, 143",
     {"interrupted by SIGINT (Ctrl+C) or SIGTERM (SIGHUP, a closed terminal, counts as",
      "SIGTERM). A block already going to a unit is never cut: the tool ends after it,",
      "and after the unit's pause, saying what the unit holds; a second signal ends it",
      "at once. Ctrl+C is monitor's usual end, with status 0, or 4 while its line is", "lost."}},
};

} // namespace Status

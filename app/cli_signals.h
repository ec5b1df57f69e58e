// SIGINT, SIGTERM and SIGHUP end a run at once: the handler removes the half-written temporary
// file of the save and a default report name still reserved empty, then lets the signal end the
// process as it would have, so the caller sees which signal it was (a shell: 128 + its number).
#pragma once

#include <filesystem>

namespace rowlark::cli {

// Installs the handler for the three signals, except those the process was started ignoring
// (nohup, a background job of a shell without job control).
void remove_partial_files_on_signals();

// The reserved name the handler removes while it is still empty; none: forgets it.
void watch_reservation(const std::filesystem::path& reserved);
void forget_reservation();

}  // namespace rowlark::cli

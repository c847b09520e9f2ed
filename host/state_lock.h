// One program per state folder: two controllers on one flash image would
// each write over what the other acknowledged.
#pragma once

#include <string>

// The lock file in the state folder (it holds the holder's process id).
constexpr const char* HOST_LOCK_FILE = "signctl.lock";
// The environment variable that hands the lock's descriptor to the program
// a restart of the board runs in place of this one.
constexpr const char* HOST_LOCK_VARIABLE = "SIGNCTL_STATE_LOCK";

// Takes the state folder's lock for this process, or finds it already held
// by this process (a restart re-executes the program, which inherits the
// locked descriptor). False when another program holds it or the lock file
// cannot be used; *error then says which, naming the holder's process id.
bool host_lock_state_folder(const std::string& state_folder, std::string* error);
// The descriptor that holds the lock (-1 when none): a restart keeps it open.
int host_state_lock_descriptor();
// Gives the lock up (tests; the program holds it to its end).
void host_unlock_state_folder();

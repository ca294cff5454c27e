// The Unlock All save: made once from the template beside the program with
// its scores wiped, and refreshed before every Unlock All run with the
// campaign save's bests.
#pragma once

#include <string>

#include "games.h"

namespace ryx {

// Builds or refreshes the save at unlock_path for game; campaign_path is
// only read. Reports each outcome in one log line; a failure leaves the
// files as they were.
void unlock_save_prepare(std::string const& unlock_path, std::string const& campaign_path, Game const& game);

}  // namespace ryx

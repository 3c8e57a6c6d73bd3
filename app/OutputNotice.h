// What the window says about where its sound goes, from the output library's
// state (BASS_GetOutputState).
#pragma once

#include <cstdint>
#include <string>

namespace zel::app {

struct OutputNotice {
    std::string line;     // shown in the window while the state lasts; empty: nothing shown
    std::string message;  // reported once, as the state changes; empty: nothing to report
};

// The notice once the state has gone from `before` to `now` (BASS_OUTPUT_*).
// Only silence is worth a line; its end is worth a message.
OutputNotice NoticeForOutputChange(uint32_t before, uint32_t now);

}  // namespace zel::app

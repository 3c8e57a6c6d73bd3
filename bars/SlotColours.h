// The three slot colours, shared by the slot labels and the analyser bars.
#pragma once

#include <cstdint>

namespace zel::bars {

struct SlotColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr int kSlotCount = 3;

// Indexed by slot number - 1: light red, light green, light blue. The colours
// belong to the slots, not to the files in them.
constexpr SlotColour kSlotColours[kSlotCount] = {
    {255, 128, 128},
    {128, 224, 128},
    {128, 128, 255},
};

// The colour of slot 1..3 as a 0x00BBGGRR value (red in the low byte), or 0
// (black) for any other number.
constexpr uint32_t SlotColourRef(int slot) {
    if (slot < 1 || slot > kSlotCount)
        return 0;
    const SlotColour& c = kSlotColours[slot - 1];
    return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 |
           static_cast<uint32_t>(c.blue) << 16;
}

}  // namespace zel::bars

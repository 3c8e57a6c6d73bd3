// Where a stream stood in its ring when the mix began each of the last
// output blocks, by the output frame the block began on.
// The mix goes back to one of them when it mixes again what the device can
// still replace, and what is heard is read between them. Fixed room, so
// that the mix never allocates; not synchronised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::playback {

struct MixMark {
    uint64_t outFrame = 0;   // the output frame the block began on
    uint64_t ringRead = 0;   // the ring frame the stream read next
};

class MarkLog {
public:
    // Blocks of 256 frames over 1.5 s at 44.1 kHz: more than a device
    // ever holds ahead of the ear.
    static constexpr size_t kCapacity = 256;

    bool empty() const { return m_count == 0; }

    // Blocks begin on ever later frames; the oldest mark goes when full.
    void push(const MixMark& mark) {
        if (m_count == kCapacity) dropFirst();
        m_marks[(m_first + m_count) % kCapacity] = mark;
        ++m_count;
    }

    // The last mark at or before outFrame; null when all are later.
    const MixMark* atOrBefore(uint64_t outFrame) const {
        const MixMark* found = nullptr;
        for (size_t i = 0; i < m_count; ++i) {
            const MixMark& mark = m_marks[(m_first + i) % kCapacity];
            if (mark.outFrame > outFrame) break;
            found = &mark;
        }
        return found;
    }

    // The mark after `mark`; null for the newest.
    const MixMark* after(const MixMark& mark) const {
        const size_t index = static_cast<size_t>(&mark - m_marks.data());
        const size_t next = (index + 1) % kCapacity;
        return next == (m_first + m_count) % kCapacity ? nullptr : &m_marks[next];
    }

    // Drops the marks from outFrame on.
    void dropFrom(uint64_t outFrame) {
        while (m_count > 0 && m_marks[(m_first + m_count - 1) % kCapacity].outFrame >= outFrame) --m_count;
    }

    // Drops the marks before the last one at or before outFrame.
    void dropBefore(uint64_t outFrame) {
        while (m_count > 1 && m_marks[(m_first + 1) % kCapacity].outFrame <= outFrame) dropFirst();
    }

private:
    void dropFirst() {
        m_first = (m_first + 1) % kCapacity;
        --m_count;
    }

    std::array<MixMark, kCapacity> m_marks{};
    size_t m_first = 0;
    size_t m_count = 0;
};

}  // namespace zel::playback

// Where a stream stood in its ring when the mix began each of the last
// output blocks, by the output frame the block began on.
// The mix goes back to one of them when it mixes again what the device can
// still replace, and what is heard is read between them. Its room is set
// when it is made, so that the mix never allocates; not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::playback {

struct MixMark {
    uint64_t outFrame = 0;   // the output frame the block began on
    uint64_t ringRead = 0;   // the ring frame the stream read next
};

class MarkLog {
public:
    // Room for the blocks of `spanFrames` output frames, blocks being at
    // least a quarter of the device's: as far as the rings reach, at any rate.
    explicit MarkLog(size_t spanFrames) : m_marks(spanFrames / kShortestBlockFrames + 1) {}

    bool empty() const { return m_count == 0; }

    // Blocks begin on ever later frames; the oldest mark goes when full.
    void push(const MixMark& mark) {
        if (m_count == m_marks.size()) dropFirst();
        m_marks[slot(m_count)] = mark;
        ++m_count;
    }

    // The last mark at or before outFrame; null when all are later.
    const MixMark* atOrBefore(uint64_t outFrame) const {
        const MixMark* found = nullptr;
        for (size_t i = 0; i < m_count; ++i) {
            const MixMark& mark = m_marks[slot(i)];
            if (mark.outFrame > outFrame) break;
            found = &mark;
        }
        return found;
    }

    // The mark after `mark`; null for the newest.
    const MixMark* after(const MixMark& mark) const {
        const size_t index = static_cast<size_t>(&mark - m_marks.data());
        const size_t next = index + 1 == m_marks.size() ? 0 : index + 1;
        return next == slot(m_count) ? nullptr : &m_marks[next];
    }

    // Drops the marks from outFrame on.
    void dropFrom(uint64_t outFrame) {
        while (m_count > 0 && m_marks[slot(m_count - 1)].outFrame >= outFrame) --m_count;
    }

    // Drops the marks before the last one at or before outFrame.
    void dropBefore(uint64_t outFrame) {
        while (m_count > 1 && m_marks[slot(1)].outFrame <= outFrame) dropFirst();
    }

private:
    // The slot of the k-th mark from the oldest, k not beyond the count:
    // no division, which the mix would pay for on every mark it looks at.
    size_t slot(size_t k) const {
        const size_t index = m_first + k;
        return index < m_marks.size() ? index : index - m_marks.size();
    }

    void dropFirst() {
        m_first = slot(1);
        --m_count;
    }

    static constexpr size_t kShortestBlockFrames = 128;

    std::vector<MixMark> m_marks;
    size_t m_first = 0;
    size_t m_count = 0;
};

}  // namespace zel::playback

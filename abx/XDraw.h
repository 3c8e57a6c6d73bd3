// Where each trial's X comes from: the operating system's random source, or a
// script in tests.
#pragma once

namespace zel::abx {

enum class AbxSide { A, B };

inline char SideLetter(AbxSide side) { return side == AbxSide::A ? 'A' : 'B'; }

class XDraw {
public:
    virtual ~XDraw() = default;
    // One draw, independent of every other, A and B equally likely.
    virtual AbxSide drawX() = 0;
};

// getrandom(2): the kernel's generator, which nothing a listener does (nor the
// time a trial starts) can predict. Throws std::system_error when the kernel
// refuses.
class SystemXDraw final : public XDraw {
public:
    AbxSide drawX() override;
};

}  // namespace zel::abx

// A draw of X that gives the sides a test lists, in order.
#pragma once

#include "abx/XDraw.h"

#include <deque>
#include <utility>

namespace zel::abx {

class ScriptedDraw final : public XDraw {
public:
    explicit ScriptedDraw(std::deque<AbxSide> sides) : m_sides(std::move(sides)) {}
    AbxSide drawX() override {
        const AbxSide side = m_sides.front();
        m_sides.pop_front();
        return side;
    }

private:
    std::deque<AbxSide> m_sides;
};

}  // namespace zel::abx

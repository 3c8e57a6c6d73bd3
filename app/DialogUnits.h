// A template rectangle in dialog units as a widget geometry in pixels.
#pragma once

#include "res/Resource.h"

#include <QRect>

inline QRect DialogRectToPixels(const res::DialogRect& du) {
    return QRect(res::DuToPxX(du.x), res::DuToPxY(du.y), res::DuToPxX(du.width),
                 res::DuToPxY(du.height));
}

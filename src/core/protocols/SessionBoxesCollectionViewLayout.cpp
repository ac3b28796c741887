#include "protocols/SessionBoxesCollectionViewLayout.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Widths summed from shares such as 1/3 miss the view width by a rounding
// error, which must not start a new row.
constexpr double slack = 1e-6;

}

const QList<QRectF> &SessionBoxesCollectionViewLayout::layout(const QList<Box> &boxes, double viewWidth)
{
    cache.clear();
    const double p = cellPadding;
    // Boxes of one share widen together, so a row of thirds becomes a row
    // of halves and not a ragged row.
    std::map<double, double> needed;
    for (const Box &box : boxes)
        needed[box.width] = std::max(needed[box.width], box.minWidth + 2 * p);
    const auto widthOf = [&](const Box &box) {
        const double w = viewWidth * box.width;
        const double need = needed[box.width];
        if (viewWidth <= 0 || w + slack >= need)
            return viewWidth > 0 ? w : 0.0;
        const double columns = std::floor(viewWidth / need);
        return columns >= 1 ? std::max(w, viewWidth / columns) : viewWidth;
    };
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const Box &box : boxes) {
        const double w = widthOf(box);
        if (viewWidth + slack < x + w) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        const QRectF cell(x, y + box.marginTop, w, box.height + 2 * p);
        cache.append(cell.adjusted(p, p, -p, -p));
        contentHeight = std::max(contentHeight, y + box.marginTop + box.height + 2 * p);
        if (x + w <= viewWidth + slack)
            x += w;
        rowHeight = std::max(rowHeight, box.height + 2 * p + box.marginTop);
    }
    return cache;
}

#include "protocols/SessionBoxesCollectionViewLayout.h"

#include <algorithm>

const QList<QRectF> &SessionBoxesCollectionViewLayout::layout(const QList<Box> &boxes, double viewWidth)
{
    cache.clear();
    const double p = cellPadding;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const Box &box : boxes) {
        const double w = viewWidth != 0 ? viewWidth * box.width : 0;
        if (viewWidth < x + w) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        const QRectF cell(x, y + box.marginTop, w, box.height + 2 * p);
        cache.append(cell.adjusted(p, p, -p, -p));
        contentHeight = std::max(contentHeight, y + box.marginTop + box.height + 2 * p);
        if (x + w <= viewWidth)
            x += w;
        rowHeight = std::max(rowHeight, box.height + 2 * p + box.marginTop);
    }
    return cache;
}

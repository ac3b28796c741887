#pragma once
// Lays the protocol boxes out in rows by their width fractions: a box goes
// to the right of the one before while it fits into the view width, else it
// starts a new row; a row is as tall as its tallest box with its top margin.
// A share too narrow for its boxes' contents widens to the next share of
// the form 1/n that holds them (thirds become halves, halves full rows).
// Pure geometry (1 point = 1 device-independent pixel), no widgets.

#include <QList>
#include <QRectF>

class SessionBoxesCollectionViewLayout
{
public:
    struct Box
    {
        double width = 1.0;   // fraction of the view width
        double height = 0;    // points
        double marginTop = 0; // points above the box, inside its row
        double minWidth = 0;  // points the box's content needs
    };

    // Space around every box.
    double cellPadding = 0;
    // The frames of the last pass, one per box.
    QList<QRectF> cache;
    // The largest bottom edge laid out since the layout was made: hiding
    // boxes never makes the content shorter, so the view does not jump.
    double contentHeight = 0;

    // Runs a full pass over the shown boxes for a view `viewWidth` wide.
    const QList<QRectF> &layout(const QList<Box> &boxes, double viewWidth);
};

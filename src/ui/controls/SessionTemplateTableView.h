#pragma once
// A table of the session template editor whose rows can ask to remove their
// protocol element style; the editor decides what removing means.

#include "controls/ClickableTableView.h"

#include <functional>

class ProtocolElementStyle;

class SessionTemplateTableView : public ClickableTableView
{
    Q_OBJECT
public:
    using ClickableTableView::ClickableTableView;

    std::function<void(ProtocolElementStyle *)> removeDelegate;
    // A row's delete button; nothing happens without a removeDelegate.
    void removeStyle(ProtocolElementStyle *style)
    {
        if (removeDelegate)
            removeDelegate(style);
    }
};

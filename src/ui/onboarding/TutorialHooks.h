#pragma once
// Small helpers of the tutorial's steps.

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <functional>

// A page hook that runs once: the page's hook is empty again before the
// body runs (the body may be long gone from the hook by then, so it is
// moved out first).
inline void installOneShot(std::function<void()> &hook, std::function<void()> body)
{
    hook = [&hook, body = std::move(body)] {
        std::function<void()> run = body;
        hook = nullptr; // destroys this closure; only locals from here on
        run();
    };
}

// Nothing chosen in a list the user is to choose from, so that the
// choice is a change the list reports.
inline void clearChoice(QAbstractItemView *table)
{
    if (table && table->selectionModel())
        table->selectionModel()->clearSelection();
}

#pragma once
// What the long work right after a login (the day's automatic backup, the
// one-time conversion of older data) reports while the login window waits
// for it. The window installs a handler for the time of its setup; without
// one, reports go nowhere. Main thread only.

#include <QString>

#include <functional>

namespace SetupProgress {

using Handler = std::function<void(const QString &text)>;

void setHandler(Handler handler);
// Shows the text; the handler also lets the window repaint now and then.
void report(const QString &text);
// The last text again, from inside long work: the window stays answering.
void keepAnswering();

// "Tägliches Backup … 40 %"
QString autoBackupText(int percent);

}

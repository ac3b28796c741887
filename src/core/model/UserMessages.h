#pragma once
// How records show a modal message without knowing about widgets: the shell
// installs the handler; without one the text goes to the error log.

#include <QString>

#include <functional>

namespace UserMessages {
inline std::function<void(const QString &text)> showHandler;
void show(const QString &text);
}

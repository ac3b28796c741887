#pragma once
// Draws the program's alerts as QMessageBox dialogs.

#include "shell/MessageBox.h"

class QtMessageBoxPresenter : public MessageBoxPresenter
{
public:
    AlertResponse run(const AlertRequest &request) override;
};

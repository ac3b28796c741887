#pragma once
// A MessageBoxPresenter that records every alert and answers from a script,
// so tests run without modal loops.

#include "shell/MessageBox.h"

#include <QList>

#include <deque>

class RecordingMessageBox : public MessageBoxPresenter
{
public:
    RecordingMessageBox() { MessageBoxPresenter::setCurrent(this); }
    ~RecordingMessageBox() override { MessageBoxPresenter::setCurrent(nullptr); }
    RecordingMessageBox(const RecordingMessageBox &) = delete;
    RecordingMessageBox &operator=(const RecordingMessageBox &) = delete;

    AlertResponse run(const AlertRequest &request) override
    {
        alerts.append(request);
        if (answers.empty())
            return AlertResponse{defaultButton, {}};
        AlertResponse r = answers.front();
        answers.pop_front();
        return r;
    }

    void answer(int button, const QString &inputText = {}) { answers.push_back({button, inputText}); }

    QList<AlertRequest> alerts;
    std::deque<AlertResponse> answers;
    // The answer when no scripted one is left: the alert closed otherwise.
    int defaultButton = 0;
};

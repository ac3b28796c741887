/*
 * Turns a call that answers through a completion into one that returns an Outcome. waitFor runs
 * the given start function, waits in an event loop if no answer came yet, and returns what the
 * completion recorded; the two functions below it supply the start.
 */
#pragma once

#include "WaitUntil.h"

#include <brunnelhaven/HelloCashRequest.h>
#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/ResponseRecords.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

template<class Response>
struct Outcome
{
    std::shared_ptr<Response> answer;
    // Still unset after the wait when the completion was never called, so a timeout can be told
    // from an answer.
    std::optional<ResponseType> code;
    int calls = 0;
    bool beforeReturn = false;
    bool onCallingThread = false;
};

// Runs a local event loop until the completion has been called.
template<class Response, class Start>
Outcome<Response> waitFor(Start start)
{
    Outcome<Response> outcome;
    bool returned = false;
    QEventLoop loop;
    QThread *caller = QThread::currentThread();
    start([&](std::shared_ptr<Response> answer, ResponseType code) {
        outcome.answer = std::move(answer);
        outcome.code = code;
        ++outcome.calls;
        outcome.beforeReturn = !returned;
        outcome.onCallingThread = QThread::currentThread() == caller;
        loop.quit();
    });
    returned = true;
    // A completion called inside start() has quit a loop that was not running yet, which has no
    // effect; exec() would then wait out the whole time limit.
    if (!outcome.code) {
        QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A second call would arrive through the same loop.
    QEventLoop settle;
    QTimer::singleShot(20, &settle, &QEventLoop::quit);
    settle.exec();
    return outcome;
}

template<class Response>
Outcome<Response> sendAndWait(const RequestData &requestData)
{
    return waitFor<Response>([&](auto finished) {
        HelloCashRequest::SendRequestAsync<Response>(requestData, finished);
    });
}

inline Outcome<ResponseRecord> verifyAndWait()
{
    return waitFor<ResponseRecord>([](auto finished) { HelloCashAuthenticationVerifier::Verify(finished); });
}

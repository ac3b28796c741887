#pragma once
// Puts the recording's play button back to "play" when playback ends. The
// program plays nothing itself (recordings open in the desktop's player), so
// only a player that reports its end would call it.

#include <QPointer>

class QAbstractButton;

class AddSessionAudioPlayDelegate
{
public:
    explicit AddSessionAudioPlayDelegate(QAbstractButton *button) : playButton(button) {}

    // Finished or failed alike; without a button nothing happens.
    void audioPlayerDidFinishPlaying(bool successfully);

    QPointer<QAbstractButton> playButton;
};

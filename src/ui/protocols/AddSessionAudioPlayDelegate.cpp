/*
 * Sets the button's icon to the theme's play symbol, unless the button is gone.
 */
#include "protocols/AddSessionAudioPlayDelegate.h"

#include <QAbstractButton>
#include <QIcon>

void AddSessionAudioPlayDelegate::audioPlayerDidFinishPlaying(bool)
{
    if (playButton)
        playButton->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
}

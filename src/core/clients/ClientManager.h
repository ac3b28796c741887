#pragma once
// Services of the client area that need no page.

class QImage;

class ClientManager
{
public:
    // The two example clients of a new profile, attached to the logged-in
    // therapist; nothing is saved.
    static void CreateSampleClients();
    // A grey copy of the same size; the image itself (logged) when it has
    // no pixels to convert.
    static QImage GrayScale(const QImage &image);
};

#pragma once
// Services of the client area that need no page.

class QImage;

class ClientManager
{
public:
    // The two example clients of a new profile, attached to the logged-in
    // therapist; nothing is saved.
    static void CreateSampleClients();
    // What the first login runs: the sample clients for a profile that never
    // had any and holds no clients, remembered in its settings and saved, so
    // every later login (the first-run wizard may still be due) leaves them.
    static void CreateSampleClientsOnce();
    // A grey copy of the same size; the image itself (logged) when it has
    // no pixels to convert.
    static QImage GrayScale(const QImage &image);
};

#pragma once

#include <QString>

class Therapist;

// "Unverrechnet:\n" and the names of the sessions of the finance period that
// can still be billed, client by client in list order ("?" for a session
// without name).
QString unbilledSessionsText(const Therapist &therapist);

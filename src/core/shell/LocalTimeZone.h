#pragma once

// Every local date and time Qt makes goes through the C library, which looks
// at the zone file again (a stat) for each one while TZ is unset: reading a
// large practice did that for every date it read. Naming the default zone
// file itself (":/etc/localtime", which the C library and Qt both read as the
// system's zone) makes it one look-up per process. A TZ set by the user is
// kept. Call it at start, before any thread is made.
void pinLocalTimeZone();

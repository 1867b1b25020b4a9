#pragma once

class QSqlDatabase;

// Lets SQLite read an open database file through a memory map instead of copying every
// page with a read call. A full scan of the catalogue (the clean-up of empty folders, the
// integrity check, the picker's product index, a search by statement) then takes about
// half the time. Writes still go through ordinary calls, and a catalogue replaced by a
// download is renamed over the old one, never cut short under a reader. When SQLite
// cannot map the file, it reads it the ordinary way.
void mapForReading(QSqlDatabase &db);

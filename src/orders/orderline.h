#pragma once

#include <QString>

namespace orders
{

// One line of an order: as the editor holds it, as it is stored, printed and sent.
struct Line {
    int id = 0;
    QString itemid;
    QString descr;
    double quantity = 0;
    double price = 0;
    double summa = 0;
    bool stored = false; // read from the file (updated on saving), or added in the editor (inserted)
};

} // namespace orders

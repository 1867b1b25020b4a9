#pragma once

#include <QCoreApplication>

namespace orders
{

// The translation context of the texts the order functions give the customer, for the
// functions that belong to no class: Texts::tr("...").
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(orders)
};

} // namespace orders

#pragma once

#include <QLoggingCategory>

// The program's diagnostic lines, one category per area. Only warnings are shown by
// default; QT_LOGGING_RULES="zakaz.*.debug=true" shows everything, "zakaz.catalogue.debug=true" one area.
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue) // zakaz.catalogue: the catalogue file, its download, index and picker
Q_DECLARE_LOGGING_CATEGORY(lcOrders)    // zakaz.orders: the orders file, the editor and the print form
Q_DECLARE_LOGGING_CATEGORY(lcDispatch)  // zakaz.dispatch: sending an order to the supplier
Q_DECLARE_LOGGING_CATEGORY(lcMail)      // zakaz.mail: the mail client
Q_DECLARE_LOGGING_CATEGORY(lcProfile)   // zakaz.profile: registration data and settings
Q_DECLARE_LOGGING_CATEGORY(lcData)      // zakaz.data: database connections

/*
 * Each category shows warnings and worse by default; its debug lines appear only when a logging
 * rule enables them.
 */
#include "base/logcategories.h"

Q_LOGGING_CATEGORY(lcCatalogue, "zakaz.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOrders, "zakaz.orders", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDispatch, "zakaz.dispatch", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMail, "zakaz.mail", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProfile, "zakaz.profile", QtWarningMsg)
Q_LOGGING_CATEGORY(lcData, "zakaz.data", QtWarningMsg)

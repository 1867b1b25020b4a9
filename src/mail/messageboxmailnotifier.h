#pragma once

#include "mail/mailnotifier.h"

// Shows the mail client's warnings as modal message boxes without a parent. It installs
// itself as the process-wide notifier when the application object starts, unless another
// notifier was installed first.
class MessageBoxMailNotifier : public MailNotifier
{
public:
    void warning(const QString &title, const QString &text) override;
};

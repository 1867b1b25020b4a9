#include "mail/messageboxmailnotifier.h"

#include "base/logcategories.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

void MessageBoxMailNotifier::warning(const QString &title, const QString &text)
{
    // A process with only a QCoreApplication cannot show a box; say it on the debug output instead.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcMail).noquote() << title << ":" << text;
        return;
    }
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

namespace
{

void installMessageBoxMailNotifier()
{
    static MessageBoxMailNotifier notifier;
    if (!MailNotifier::isInstalled())
        MailNotifier::install(&notifier);
}

} // namespace

// Runs when the application object is constructed. This file is linked as an object file
// (see src/mail/CMakeLists.txt), so the linker keeps it although nothing refers to it.
Q_COREAPP_STARTUP_FUNCTION(installMessageBoxMailNotifier)

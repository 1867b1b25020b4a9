/*
 * Holds the installed notifier as a single unowned global pointer. When that pointer is null,
 * instance() returns a static fallback that writes warnings to lcMail.
 */
#include "mail/mailnotifier.h"

#include "base/logcategories.h"

namespace
{

class DebugMailNotifier : public MailNotifier
{
public:
    void warning(const QString &title, const QString &text) override
    {
        qCWarning(lcMail).noquote() << title << ":" << text;
    }
};

MailNotifier *g_installed = nullptr;

} // namespace

MailNotifier::~MailNotifier() = default;

MailNotifier *MailNotifier::instance()
{
    // Created on the first call and kept until the process exits.
    static DebugMailNotifier fallback;
    return g_installed ? g_installed : &fallback;
}

MailNotifier *MailNotifier::install(MailNotifier *notifier)
{
    MailNotifier *previous = g_installed;
    g_installed = notifier;
    return previous;
}

bool MailNotifier::isInstalled()
{
    return g_installed != nullptr;
}

#pragma once

#include <QString>

// How the mail client shows a warning to the user. The core has no widgets, so the
// GUI installs a notifier that shows a message box (MessageBoxMailNotifier), and
// tests install one that records what would have been shown.
class MailNotifier
{
public:
    virtual ~MailNotifier();

    // Shows a warning with an OK button and returns when the user has answered it.
    virtual void warning(const QString &title, const QString &text) = 0;

    // The notifier in use: the one installed last, or, when none is installed, one that
    // writes the warning to the debug output.
    static MailNotifier *instance();

    // Makes notifier the one in use (not owned; null goes back to the debug output).
    // Returns the notifier that was in use before, or null if none was installed.
    static MailNotifier *install(MailNotifier *notifier);

    // True once some notifier has been installed and not removed again.
    static bool isInstalled();
};

#pragma once

#include "catalogue/cataloguekeeper.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QProgressBar;
class QProgressDialog;

// What the main window tells the customer about the catalogue file: the start-up's outcome, a
// failed download with its reason, the question before a damaged file is downloaded again, and
// a running download (the window's bar, a dialog with "Отмена", a note in the status bar).
class CatalogueMessages : public QObject
{
    Q_OBJECT

public:
    // title: the window's title without the catalogue's date, for the progress dialog.
    CatalogueMessages(catalogue::CatalogueKeeper *keeper, QMainWindow *window, QProgressBar *bar, const QString &title);

    void showStartReport(const catalogue::StartReport &report);
    // A box for a download that failed; nothing for one that succeeded or was cancelled.
    void showDownloadFailure(const catalogue::DownloadResult &result);
    // Asks whether to download the damaged catalogue again.
    bool askToReplaceDamaged();

private:
    QString failureDetails(const catalogue::DownloadResult &result) const;
    void downloadStarted();
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished(const catalogue::DownloadResult &result);

    catalogue::CatalogueKeeper *m_keeper;
    QMainWindow *m_window;
    QProgressBar *m_bar;
    QString m_title;
    QPointer<QProgressDialog> m_downloadDialog; // while a download runs
};

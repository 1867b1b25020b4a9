/*
 * Shows the customer what happens to the catalogue file, from start-up through each download. The
 * constructor connects the keeper's download signals to three private handlers. Those handlers
 * drive the window's progress bar, a progress dialog whose cancel button calls the keeper's
 * cancelDownload, and a closing note in the status bar. showStartReport, showDownloadFailure and
 * askToReplaceDamaged are called directly and open modal message boxes, with failureDetails adding
 * the reason and, where needed, where to set the supplier's address. The only state shared between
 * calls is the dialog pointer, set when a download starts and cleared when it finishes.
 */
#include "app/cataloguemessages.h"

#include "data/appdir.h"

#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>

namespace
{

// How long a note stays in the status bar.
constexpr int statusNoteMs = 15000;

} // namespace

// Parented to the window, so it is destroyed with it; the keeper's signals are connected once, for
// the object's whole life.
CatalogueMessages::CatalogueMessages(catalogue::CatalogueKeeper *keeper, QMainWindow *window, QProgressBar *bar,
                                     const QString &title)
    : QObject(window), m_keeper(keeper), m_window(window), m_bar(bar), m_title(title)
{
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadStarted, this, &CatalogueMessages::downloadStarted);
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadProgress, this, &CatalogueMessages::downloadProgress);
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadFinished, this, &CatalogueMessages::downloadFinished);
}

void CatalogueMessages::showStartReport(const catalogue::StartReport &report)
{
    // Without a catalogue, this single box replaces the per-failure boxes: it returns before the
    // loop and shows only the last failure's details.
    if (report.outcome == catalogue::StartReport::NoCatalogue) {
        // One message for the whole start without a catalogue, with the last download's reason.
        QMessageBox box(QMessageBox::Warning, tr("Не удалось обновить базу данных."),
                        tr("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                           "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"),
                        QMessageBox::Ok, m_window);
        if (!report.failures.isEmpty())
            box.setInformativeText(failureDetails(report.failures.last()));
        box.exec();
        return;
    }
    // A busy file gets its warning, then still falls through to the loop, so any failed downloads
    // are also shown.
    if (report.outcome == catalogue::StartReport::Busy) {
        QMessageBox::warning(m_window, tr("База данных каталога занята"),
                             tr("Файл базы данных каталога\n%1\nзанят другой программой.\n\nФайл оставлен без "
                                "изменений, его проверка и обновление пропущены. Закройте другую программу и "
                                "запустите заказ снова.")
                                 .arg(QDir::toNativeSeparators(m_keeper->path())));
    }
    for (const catalogue::DownloadResult &failure : report.failures)
        showDownloadFailure(failure);
}

// The reason of a failed download and, when the supplier's address was never set, where to set it.
QString CatalogueMessages::failureDetails(const catalogue::DownloadResult &result) const
{
    QString details = tr("Причина: %1.").arg(result.reason);
    // Checks the URL the failed download actually used; the settings-file hint is added only when
    // that address counts as unset.
    if (!catalogue::CatalogueKeeper::hasSupplierAddress(result.url))
        details += tr("\n\nУкажите адрес каталога поставщика в файле настроек\n%1\n(группа [Supplier], ключ "
                      "catalogue_url) и нажмите «Обновить базу данных».")
                       .arg(QDir::toNativeSeparators(configFilePath()));
    return details;
}

void CatalogueMessages::showDownloadFailure(const catalogue::DownloadResult &result)
{
    if (result.ok() || result.outcome == catalogue::DownloadResult::Cancelled)
        return; // a cancelled download keeps the old file, as the status bar says
    // NotReplaced means the download itself worked but the old file stayed, so it gets its own
    // text instead of the connection advice.
    const QString text = result.outcome == catalogue::DownloadResult::NotReplaced
                             ? tr("Новая база данных загружена, но не заменила прежнюю.")
                             : tr("Ошибка загрузки базы данных\nВозможно отсутствует подключение к интернету,\nили "
                                  "удаленный сервер времмено не доступен.\nПроверьте подключение или повторите "
                                  "попытку позже.");
    QMessageBox box(QMessageBox::Warning, tr("Ошибка загрузки "), text, QMessageBox::Ok, m_window);
    box.setInformativeText(failureDetails(result));
    box.exec();
}

bool CatalogueMessages::askToReplaceDamaged()
{
    QMessageBox box(QMessageBox::Warning, tr("База данных каталога повреждена"),
                    tr("Файл базы данных каталога\n%1\nповреждён: товары могут показываться неверно.\n\nЗагрузить "
                       "базу данных заново?")
                        .arg(QDir::toNativeSeparators(m_keeper->path())),
                    QMessageBox::Yes | QMessageBox::No, m_window);
    // Yes is the default so Enter confirms; any other answer, including closing the box, gives
    // false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void CatalogueMessages::downloadStarted()
{
    // The bar starts from zero with the same opening text as the dialog.
    m_bar->setValue(0);
    m_bar->setFormat(catalogue::CatalogueKeeper::progressText(0, -1));
    // Before the window is shown (start-up) the dialog is all the customer sees; afterwards
    // it leaves the window usable, as a download always has.
    auto *dialog = new QProgressDialog(catalogue::CatalogueKeeper::progressText(0, -1), tr("Отмена"), 0, 100, m_window);
    dialog->setWindowTitle(m_title);
    dialog->setWindowModality(m_window->isVisible() ? Qt::NonModal : Qt::ApplicationModal);
    // Without these, reaching 100 would hide or reset the dialog before downloadFinished deletes
    // it; minimum duration 0 shows it at once.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    connect(dialog, &QProgressDialog::canceled, m_keeper, &catalogue::CatalogueKeeper::cancelDownload);
    // The QPointer becomes null if the dialog is destroyed elsewhere, for example with the window.
    m_downloadDialog = dialog;
}

void CatalogueMessages::downloadProgress(qint64 received, qint64 total)
{
    // An unknown or zero total gives 0 percent. Otherwise received 512 of total 2048 gives 51200 /
    // 2048 = 25; multiplying in qint64 keeps large files from overflowing.
    const int percent = total > 0 ? int(received * 100 / total) : 0;
    const QString text = catalogue::CatalogueKeeper::progressText(received, total);
    m_bar->setFormat(text);
    m_bar->setValue(percent);
    if (m_downloadDialog) {
        m_downloadDialog->setLabelText(text);
        m_downloadDialog->setValue(percent);
    }
}

void CatalogueMessages::downloadFinished(const catalogue::DownloadResult &result)
{
    // Deleting through a null pointer does nothing, so a finish without a dialog is harmless.
    delete m_downloadDialog.data();
    m_bar->setValue(0); // idle
    m_bar->resetFormat();
    // Only success and cancellation leave a status note; other outcomes leave the status bar as it
    // was.
    if (result.ok())
        m_window->statusBar()->showMessage(tr("Каталог товаров обновлён."), statusNoteMs);
    else if (result.outcome == catalogue::DownloadResult::Cancelled)
        m_window->statusBar()->showMessage(tr("Загрузка каталога отменена, прежний каталог сохранён."), statusNoteMs);
}

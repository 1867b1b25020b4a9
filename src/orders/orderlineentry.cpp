#include "orders/orderlineentry.h"

#include "data/appdatabases.h"
#include "delegates/decimalkeys.h"
#include "orders/lineimport.h"
#include "orders/lineimportjob.h"
#include "orders/productlookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

namespace
{

// A load that ends sooner shows no progress window at all.
constexpr int ProgressDelayMs = 300;
// Loaded lines go into the editor this many at a time.
constexpr int LinesPerStep = 500;

} // namespace

OrderLineEntry::OrderLineEntry(const Widgets &widgets, QWidget *dialog)
    : QObject(dialog), m_ui(widgets), m_dialog(dialog)
{
    m_ui.quantity->installEventFilter(this);
    acceptEitherDecimalSeparator(m_ui.quantity);
    connect(m_ui.code, &QLineEdit::returnPressed, this, &OrderLineEntry::addByCode);
    connect(m_ui.add, &QAbstractButton::clicked, this, &OrderLineEntry::addByCode);
    connect(m_ui.code, &QLineEdit::textEdited, m_ui.message, &QLabel::clear);
    connect(m_ui.load, &QAbstractButton::clicked, this, &OrderLineEntry::loadFromFile);
}

bool OrderLineEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.quantity && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addByCode();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool OrderLineEntry::addByCode()
{
    m_ui.quantity->interpretText();
    const QString code = m_ui.code->text().trimmed();
    if (code.isEmpty()) {
        m_ui.code->setFocus();
        return false;
    }
    orders::CatalogueProduct product;
    QString error;
    if (!orders::findProduct(AppDatabases::instance().catalogueDb(), code, &product, &error)) {
        showCodeMessage(error.isEmpty() ? tr("Код %1 не найден в каталоге").arg(code)
                                        : tr("Каталог не читается: %1").arg(error),
                        true);
        m_ui.code->selectAll();
        m_ui.code->setFocus();
        return false;
    }
    const double quantity = m_ui.quantity->value();
    emit linesChosen({orders::ProductQuantity{product, quantity}});
    // Ready for the next code: a scanner types on without a click.
    m_ui.code->clear();
    m_ui.quantity->setValue(1);
    m_ui.code->setFocus();
    showCodeMessage(tr("Добавлено: %1, %2").arg(product.name, QLocale().toString(quantity, 'f', 2)), false);
    return true;
}

void OrderLineEntry::showCodeMessage(const QString &text, bool problem)
{
    m_ui.message->setText(text);
    QPalette palette = m_ui.message->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(Qt::darkRed) : QApplication::palette().color(QPalette::WindowText));
    m_ui.message->setPalette(palette);
}

void OrderLineEntry::loadFromFile()
{
    // The folder of the last file loaded in this session, else the customer's documents.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(m_dialog, tr("Загрузить строки заказа"), folder,
                                                      tr("Таблицы (*.xlsx *.csv *.txt);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    folder = QFileInfo(path).absolutePath();
    const QString title = tr("Загрузка из файла %1").arg(QFileInfo(path).fileName());

    // Read and matched in a thread of its own. For a moment the editor only paints, then a
    // progress window with "Отмена" takes over; cancelling leaves the order as it was.
    orders::LineImportJob job(path, AppDatabases::instance().catalogueDb().databaseName());
    QEventLoop loop;
    connect(&job, &orders::LineImportJob::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ProgressDelayMs, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!job.isFinished()) {
        QProgressDialog progress(tr("Чтение файла %1…").arg(QFileInfo(path).fileName()), tr("Отмена"), 0, 100,
                                 m_dialog);
        progress.setWindowTitle(title);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        connect(&job, &orders::LineImportJob::progress, &progress, &QProgressDialog::setValue);
        connect(&progress, &QProgressDialog::canceled, &job, &orders::LineImportJob::cancel);
        progress.show();
        if (!job.isFinished())
            loop.exec();
    }
    const orders::LineImport result = job.result();
    if (result.cancelled)
        return;
    // Thousands of lines take a while to go in: in pieces, with the window painted and
    // answering between them (the customer's own input waits until all are in).
    for (int first = 0; first < result.lines.size(); first += LinesPerStep) {
        emit linesChosen(result.lines.mid(first, LinesPerStep));
        if (first + LinesPerStep < result.lines.size())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!result.ok)
        QMessageBox::warning(m_dialog, title, orders::importSummaryText(result));
    else
        QMessageBox::information(m_dialog, title, orders::importSummaryText(result));
}

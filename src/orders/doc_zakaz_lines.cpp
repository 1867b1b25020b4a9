// The order editor's ways to add lines besides the picker, and its stock marks:
// a code typed or scanned into the code row, lines loaded from a CSV or XLSX file,
// the lines of a repeated order; the quantity cell marked when it exceeds the stock.

#include "orders/doc_zakaz.h"
#include "ui_doc_zakaz.h"

#include "data/appdatabases.h"
#include "delegates/decimalkeys.h"
#include "orders/lineimport.h"
#include "orders/lineimportjob.h"
#include "orders/productlookup.h"
#include "orders/stockdelegate.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlRelationalTableModel>
#include <QStandardPaths>
#include <QTimer>

namespace
{

enum LineColumn { LineItem = 2, LineQuantity = 4 };

// A load that ends sooner shows no progress window at all.
constexpr int ProgressDelayMs = 300;
// Loaded lines go into the editor this many at a time.
constexpr int LinesPerStep = 500;

// Return in the quantity beside the code adds the line, as Return in the code does.
class ReturnAdds : public QObject
{
public:
    ReturnAdds(doc_zakaz *editor, QObject *parent) : QObject(parent), m_editor(editor) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_editor->addByCode();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    doc_zakaz *m_editor;
};

} // namespace

// Called once the lines table is set up: the stock of the lines already there is read
// with one statement, and the quantity column gets the delegate that marks a shortage.
void doc_zakaz::setUpLineEntry()
{
    if (!m_stock) {
        m_stock = std::make_unique<orders::StockLevels>(AppDatabases::instance().catalogueDb());
        ui->codeQuantityBox->installEventFilter(new ReturnAdds(this, ui->codeQuantityBox));
        acceptEitherDecimalSeparator(ui->codeQuantityBox);
    }
    QStringList codes;
    for (int row = 0; row < linesModel->rowCount(); ++row)
        codes << linesModel->index(row, LineItem).data().toString();
    m_stock->load(codes);

    // The same quantity editor as before, now with the marks.
    auto *quantities = new StockDelegate(m_stock.get(), ui->tableView);
    if (auto *numbers = qobject_cast<QItemDelegate *>(ui->tableView->itemDelegateForColumn(LineQuantity)))
        quantities->setItemEditorFactory(numbers->itemEditorFactory());
    ui->tableView->setItemDelegateForColumn(LineQuantity, quantities);
}

void doc_zakaz::addLines(const QVector<orders::ProductQuantity> &lines)
{
    if (!isReady())
        return;
    // Held still while thousands of rows go in, the view is painted once at the end.
    ui->tableView->setUpdatesEnabled(false);
    for (const orders::ProductQuantity &line : lines) {
        m_stock->remember(line.product);
        recieveData(line.product.id, line.product.name, line.quantity, line.product.price);
    }
    ui->tableView->setUpdatesEnabled(true);
    if (!lines.isEmpty())
        focusQuantity(linesModel->rowCount() - 1);
}

bool doc_zakaz::addByCode()
{
    ui->codeQuantityBox->interpretText();
    const QString code = ui->codeEdit->text().trimmed();
    if (code.isEmpty()) {
        ui->codeEdit->setFocus();
        return false;
    }
    orders::CatalogueProduct product;
    QString error;
    if (!orders::findProduct(AppDatabases::instance().catalogueDb(), code, &product, &error)) {
        showCodeMessage(error.isEmpty() ? tr("Код %1 не найден в каталоге").arg(code)
                                        : tr("Каталог не читается: %1").arg(error),
                        true);
        ui->codeEdit->selectAll();
        ui->codeEdit->setFocus();
        return false;
    }
    const double quantity = ui->codeQuantityBox->value();
    m_stock->remember(product);
    recieveData(product.id, product.name, quantity, product.price);
    focusQuantity(linesModel->rowCount() - 1);
    // Ready for the next code: a scanner types on without a click.
    ui->codeEdit->clear();
    ui->codeQuantityBox->setValue(1);
    ui->codeEdit->setFocus();
    showCodeMessage(tr("Добавлено: %1, %2").arg(product.name, QLocale().toString(quantity, 'f', 2)), false);
    return true;
}

void doc_zakaz::showCodeMessage(const QString &text, bool problem)
{
    ui->codeMessageLabel->setText(text);
    QPalette palette = ui->codeMessageLabel->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(Qt::darkRed) : QApplication::palette().color(QPalette::WindowText));
    ui->codeMessageLabel->setPalette(palette);
}

void doc_zakaz::on_codeEdit_returnPressed()
{
    addByCode();
}

void doc_zakaz::on_codeEdit_textEdited(const QString &text)
{
    Q_UNUSED(text);
    ui->codeMessageLabel->clear();
}

void doc_zakaz::on_codeAddButton_clicked()
{
    addByCode();
}

void doc_zakaz::on_loadButton_clicked()
{
    // The folder of the last file loaded in this session, else the customer's documents.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(this, tr("Загрузить строки заказа"), folder,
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
        QProgressDialog progress(tr("Чтение файла %1…").arg(QFileInfo(path).fileName()), tr("Отмена"), 0, 100, this);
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
        addLines(result.lines.mid(first, LinesPerStep));
        if (first + LinesPerStep < result.lines.size())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!result.ok)
        QMessageBox::warning(this, title, orders::importSummaryText(result));
    else
        QMessageBox::information(this, title, orders::importSummaryText(result));
}

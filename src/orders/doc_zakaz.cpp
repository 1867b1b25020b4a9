#include "orders/doc_zakaz.h"
#include "ui_doc_zakaz.h"

#include "catalogue/sp_tovar.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "delegates/buttonkeys.h"
#include "delegates/ddoubledelegate.h"
#include "delegates/decimalkeys.h"
#include "delegates/noteditabledelegate.h"
#include "delegates/numberformat.h"
#include "orders/amountinwords.h"
#include "orders/linemoney.h"
#include "orders/orderlineentry.h"
#include "orders/printform.h"
#include "orders/productlookup.h"
#include "orders/stockdelegate.h"

#include <QDataWidgetMapper>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHash>
#include <QHeaderView>
#include <QItemDelegate>
#include <QItemEditorFactory>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>
#include <QTimer>

#include <climits>
#include <cmath>
#include <functional>

namespace
{

enum LineColumn {
    LineId = 0,
    LineParent = 1,
    LineItem = 2,
    LineDescr = 3,
    LineQuantity = 4,
    LinePrice = 5,
    LineSum = 6
};

// The lines of one order. A quantity that is no number or is negative never gets in.
class OrderLinesModel : public QSqlRelationalTableModel
{
public:
    OrderLinesModel(QObject *parent, const QSqlDatabase &db) : QSqlRelationalTableModel(parent, db)
    {
        // QSqlTableModel counts its pending rows anew on every call, and every index()
        // asks: with thousands of lines added (a file loaded) that made each new line
        // cost as much as all before it. The count is kept until a signal says the
        // rows changed; these connections come first, before any view's.
        const auto forget = [this] { m_rowCount = -1; };
        connect(this, &QAbstractItemModel::rowsAboutToBeInserted, this, forget);
        connect(this, &QAbstractItemModel::rowsInserted, this, forget);
        connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
        connect(this, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(this, &QAbstractItemModel::modelAboutToBeReset, this, forget);
        connect(this, &QAbstractItemModel::modelReset, this, forget);
        connect(this, &QAbstractItemModel::layoutChanged, this, forget);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        if (m_rowCount < 0)
            m_rowCount = QSqlRelationalTableModel::rowCount(parent);
        return m_rowCount;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        if (index.column() == LineQuantity && role == Qt::EditRole) {
            bool ok = false;
            const double quantity = value.toDouble(&ok);
            if (!ok || !std::isfinite(quantity) || quantity < 0 || quantity > orders::MaxQuantity)
                return false;
            const double price = QSqlRelationalTableModel::data(index.sibling(index.row(), LinePrice)).toDouble();
            if (!std::isfinite(orders::lineSum(quantity, price))) {
                if (m_sumRefused)
                    m_sumRefused(index.row(), quantity);
                return false;
            }
        }
        return QSqlRelationalTableModel::setData(index, value, role);
    }

    // Told the row and the quantity whose sum would be no finite number, when one is refused.
    void onSumRefused(std::function<void(int, double)> refused) { m_sumRefused = std::move(refused); }

private:
    mutable int m_rowCount = -1;
    std::function<void(int, double)> m_sumRefused;
};

// Price and sum: money as the orders list shows it (two decimals in the locale's
// format, right-aligned), and never edited.
class MoneyDelegate : public NotEditableDelegate
{
public:
    using NotEditableDelegate::NotEditableDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = setOptions(index, option);
        opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        drawBackground(painter, opt, index);
        drawDisplay(painter, opt, opt.rect, delegates::formatNumber(index.data(Qt::DisplayRole)));
        drawFocus(painter, opt, opt.rect);
    }
};

// The quantity editor: a number box that cannot go below zero, whatever type the file stored.
class QuantityEditorCreator : public QItemEditorCreatorBase
{
public:
    QWidget *createWidget(QWidget *parent) const override
    {
        auto *box = new QDoubleSpinBox(parent);
        box->setFrame(false);
        box->setRange(0, 1e9);
        box->setDecimals(3);
        acceptEitherDecimalSeparator(box);
        return box;
    }
    QByteArray valuePropertyName() const override { return "value"; }
};

// One factory for every editor: the delegates that use it may outlive a dialog's members.
QItemEditorFactory *quantityEditors()
{
    static QItemEditorFactory factory;
    static const bool registered = [] {
        auto *creator = new QuantityEditorCreator; // the factory owns it
        for (const int type :
             {int(QVariant::Double), int(QVariant::Int), int(QVariant::LongLong), int(QVariant::String)})
            factory.registerEditor(type, creator);
        return true;
    }();
    Q_UNUSED(registered);
    return &factory;
}

void fetchAll(QSqlRelationalTableModel *model)
{
    while (model->canFetchMore())
        model->fetchMore();
}

} // namespace

doc_zakaz::doc_zakaz(int id, QWidget *parent)
    : QDialog(parent), ui(new Ui::doc_zakaz), orderId(id), database(AppDatabases::instance().ordersDb())
{
    ui->setupUi(this);
    ui->spinBox->setRange(1, INT_MAX);
    ui->tableView->installEventFilter(this);
    // The keyboard: Enter presses a focused button; Ctrl+S (keyPressEvent) saves, Delete in
    // the table (eventFilter) asks to delete the current line.
    pressWithEnter(this);
    // Tab leaves the table; inside it the arrows move and only the quantity is edited.
    ui->tableView->setTabKeyNavigation(false);
    m_entry = new OrderLineEntry(
        {ui->codeEdit, ui->codeQuantityBox, ui->codeAddButton, ui->codeMessageLabel, ui->loadButton}, this);
    connect(m_entry, &OrderLineEntry::linesChosen, this, &doc_zakaz::addLines);

    // A file another program holds, or one that cannot be read: the first statement that
    // fails ends the opening, so the customer waits for one busy time-out at most.
    if (!orders::maxHeaderId(database, &maxHeaderId, &m_readError)) {
        disableEditing();
        return;
    }
    headerModel = new QSqlRelationalTableModel(this, database);
    headerModel->setTable(QStringLiteral("orders_h"));
    if (!headerModel->select()) {
        m_readError = headerModel->lastError();
        disableEditing();
        return;
    }
    fetchAll(headerModel);
    mapper = new QDataWidgetMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->setModel(headerModel);
    mapper->setItemDelegate(new QSqlRelationalDelegate(this));
    mapper->addMapping(ui->spinBox, 0);
    mapper->addMapping(ui->dateEdit, 1);
    mapper->addMapping(ui->sendStatusBox, 2);

    if (id == -1) {
        ui->dateEdit->setDate(QDate::currentDate());
        addNew();
        update_stModel();
        followNumberInTitle();
        return;
    }
    for (int row = 0; row < headerModel->rowCount(); ++row) {
        if (headerModel->index(row, 0).data().toInt() != id)
            continue;
        ui->spinBox->setMinimum(qMin(1, id));
        mapper->setCurrentIndex(row);
        updateTitle();
        update_stModel();
        followNumberInTitle();
        return;
    }
    // The order is gone (or never was): show what is stored under the number, change nothing.
    ui->spinBox->setMinimum(qMin(1, id));
    ui->spinBox->setValue(id);
    setWindowTitle(tr("Заказ №%1 не найден").arg(id));
    update_stModel();
    disableEditing();
}

doc_zakaz::~doc_zakaz()
{
    delete ui;
}

void doc_zakaz::disableEditing()
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->spinBox), static_cast<QWidget *>(ui->dateEdit),
                            static_cast<QWidget *>(ui->sendStatusBox), static_cast<QWidget *>(ui->selectButton),
                            static_cast<QWidget *>(ui->delButton), static_cast<QWidget *>(ui->printButton),
                            static_cast<QWidget *>(ui->okButton), static_cast<QWidget *>(ui->codeEdit),
                            static_cast<QWidget *>(ui->codeQuantityBox), static_cast<QWidget *>(ui->codeAddButton),
                            static_cast<QWidget *>(ui->loadButton)})
        widget->setEnabled(false);
    ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString doc_zakaz::linesFilter() const
{
    QString filter = QStringLiteral("orders_t.parentid = ") + QString::number(orderId);
    if (!m_removedLineIds.isEmpty()) {
        QStringList ids;
        for (const int id : m_removedLineIds)
            ids << QString::number(id);
        filter += QStringLiteral(" AND orders_t.id NOT IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return filter;
}

void doc_zakaz::update_stModel()
{
    auto *lines = new OrderLinesModel(this, database);
    // Shown once the editor has closed, outside the model's own change of the cell.
    lines->onSumRefused([this](int row, double quantity) {
        orders::Line line = draft().lines.value(row);
        line.quantity = quantity;
        line.summa = orders::lineSum(quantity, line.price);
        const QString fault = orders::lineFault(line, row + 1);
        QTimer::singleShot(0, this, [this, fault] { QMessageBox::warning(this, tr("Количество не изменено"), fault); });
    });
    linesModel = lines;
    linesModel->setTable(QStringLiteral("orders_t"));
    linesModel->setFilter(linesFilter());
    linesModel->setSort(LineId, Qt::AscendingOrder); // the order the lines were entered in
    if (!linesModel->select()) {
        m_readError = linesModel->lastError();
        disableEditing();
        return;
    }
    fetchAll(linesModel);
    linesModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    for (int row = 0; row < linesModel->rowCount(); ++row) {
        const int id = linesModel->index(row, LineId).data().toInt();
        m_storedLineIds.insert(id);
        m_lastAddedId = qMin(m_lastAddedId, id);
    }
    // What the file held on opening: a save finding other lines there is refused.
    if (orderId != -1 && !m_linesAtOpen) {
        m_linesAtOpen = QVector<orders::Line>();
        for (const orders::Line &line : draft().lines)
            m_linesAtOpen->append(line);
    }

    const QStringList headers{QString(),        QString(),  tr("Код"),  tr("Наименование"),
                              tr("Количество"), tr("Цена"), tr("Сумма")};
    for (int column = 0; column < headers.size(); ++column) {
        if (column != LineParent)
            linesModel->setHeaderData(column, Qt::Horizontal, headers[column], Qt::EditRole);
    }
    ui->tableView->setModel(linesModel);

    auto *numbers = new DDoubleDelegate(ui->tableView);
    numbers->setItemEditorFactory(quantityEditors());
    for (const int column : {LineQuantity, LinePrice, LineSum})
        ui->tableView->setItemDelegateForColumn(column, numbers);
    for (const int column : {LineItem, LineDescr})
        ui->tableView->setItemDelegateForColumn(column, new NotEditableDelegate(ui->tableView));
    for (const int column : {LinePrice, LineSum})
        ui->tableView->setItemDelegateForColumn(column, new MoneyDelegate(ui->tableView));
    setUpLinesView();

    connect(linesModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft) { calculateSALE(topLeft); });
    // The total under the lines follows every change of a sum, an added and a removed line.
    connect(linesModel, &QAbstractItemModel::dataChanged, this, &doc_zakaz::scheduleTotal);
    connect(linesModel, &QAbstractItemModel::rowsInserted, this, &doc_zakaz::scheduleTotal);
    connect(linesModel, &QAbstractItemModel::rowsRemoved, this, &doc_zakaz::scheduleTotal);
    connect(linesModel, &QAbstractItemModel::modelReset, this, &doc_zakaz::scheduleTotal);
    showTotal();
    setUpStockMarks();
    QTimer::singleShot(1, ui->tableView, qOverload<>(&QWidget::setFocus));
    if (linesModel->rowCount() > 0)
        ui->tableView->setCurrentIndex(linesModel->index(0, LineQuantity));
    m_atOpen = draft(); // what closing compares with: any difference is asked about
}

// Columns, sizes and header modes; again after the lines are read anew (a reset forgets them).
void doc_zakaz::setUpLinesView()
{
    ui->tableView->setColumnHidden(LineId, true);
    ui->tableView->setColumnHidden(LineParent, true);
    // isnew and anything else the file keeps after the sum is bookkeeping, not for the customer.
    for (int column = LineSum + 1; column < linesModel->columnCount(); ++column)
        ui->tableView->setColumnHidden(column, true);
    // One text line per row, at the height a fitted one-line row has: fitting 1,000 rows
    // to their contents on every layout pass made opening a large order slow.
    ui->tableView->setWordWrap(false);
    QHeaderView *rows = ui->tableView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rows->minimumSectionSize());
    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(LineId, QHeaderView::Fixed);
    header->setSectionResizeMode(LineDescr, QHeaderView::Stretch);
    for (const int column : {LineItem, LineQuantity, LinePrice, LineSum}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, 100);
    }
}

// Called once the lines table is set up: the stock of the lines already there is read
// with one statement, and the quantity column gets the delegate that marks a shortage.
void doc_zakaz::setUpStockMarks()
{
    if (!m_stock)
        m_stock = std::make_unique<orders::StockLevels>(AppDatabases::instance().catalogueDb());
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

void doc_zakaz::addNew()
{
    const int row = headerModel->rowCount();
    headerModel->insertRow(row);
    const QDate date = ui->dateEdit->date();
    mapper->setCurrentIndex(row);
    ui->dateEdit->setDate(date); // the empty row has no date to show
    ui->spinBox->setValue(maxHeaderId + 1);
    updateTitle();
}

orders::OrderDraft doc_zakaz::draft() const
{
    orders::OrderDraft order;
    order.originalId = orderId;
    order.header.id = ui->spinBox->value();
    order.header.date = ui->dateEdit->date();
    order.header.status = ui->sendStatusBox->isChecked() ? 1 : 0;
    order.removedLineIds = m_removedLineIds;
    if (orderId != -1)
        order.linesAtOpen = m_linesAtOpen;
    if (!linesModel)
        return order;
    // One record per row: with pending rows every index() of the table model counts them all.
    const int rows = linesModel->rowCount();
    order.lines.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QSqlRecord record = linesModel->record(row);
        auto value = [&record](int column) { return record.value(column); };
        orders::Line line;
        line.id = value(LineId).toInt();
        line.itemid = value(LineItem).toString();
        line.descr = value(LineDescr).toString();
        line.quantity = value(LineQuantity).toDouble();
        line.price = value(LinePrice).toDouble();
        line.summa = value(LineSum).toDouble();
        line.stored = m_storedLineIds.contains(line.id);
        order.lines << line;
    }
    return order;
}

void doc_zakaz::on_okButton_clicked()
{
    if (m_saved)
        return; // a second click before the editor is gone
    commitOpenEditor();
    QString error;
    if (!orders::saveOrder(database, draft(), &error)) {
        QMessageBox::warning(this, tr("Заказ не сохранён"),
                             error + tr("\n\nВсё введённое осталось в окне заказа. Устраните причину и нажмите "
                                        "«Сохранить» ещё раз или закройте окно без сохранения."));
        return;
    }
    m_saved = true;
    emit saved(ui->spinBox->value());
    deleteLater();
}

void doc_zakaz::recieveData(QString tovar_id, QString tovar_name, double value, double price)
{
    orders::Line line;
    line.id = --m_lastAddedId; // the file gives the line its id on saving
    line.itemid = tovar_id;
    line.descr = tovar_name;
    line.quantity = value;
    line.price = price;
    line.summa = orders::lineSum(value, price);
    const QString fault = orders::lineFault(line, linesModel->rowCount() + 1);
    if (!fault.isEmpty()) {
        QMessageBox::warning(this, tr("Строка не добавлена"), fault);
        return;
    }
    appendLine(line);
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

void doc_zakaz::appendLine(const orders::Line &line)
{
    const int row = linesModel->rowCount();
    linesModel->insertRow(row);
    auto set = [this, row](int column, const QVariant &value) {
        linesModel->setData(linesModel->index(row, column), value, Qt::EditRole);
    };
    set(LineId, line.id);
    set(LineParent, ui->spinBox->value());
    set(LineItem, line.itemid);
    set(LineDescr, line.descr);
    set(LineQuantity, line.quantity);
    set(LinePrice, line.price);
    set(LineSum, line.summa);
    const int isnew = linesModel->fieldIndex(QStringLiteral("isnew"));
    if (isnew >= 0)
        set(isnew, 1);
}

void doc_zakaz::on_selectButton_clicked()
{
    // Without a catalogue the picker would show nothing but the driver's message.
    const QSqlDatabase catalogue = AppDatabases::instance().catalogueDb();
    if (!catalogue.isOpen() || !catalogue.tables().contains(QStringLiteral("items"))) {
        QMessageBox::warning(this, tr("Подбор"),
                             tr("Каталог товаров не загружен.\n\nЗакройте окно заказа, нажмите «Обновить базу "
                                "данных» в главном окне и откройте подбор снова."));
        return;
    }
    const int before = linesModel->rowCount();
    auto *picker = new sp_tovar(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setModal(true);
    picker->show();
    picker->exec();
    ui->tableView->setFocus();
    if (linesModel->rowCount() > before)
        focusQuantity(linesModel->rowCount() - 1);
}

void doc_zakaz::on_closeButton_clicked()
{
    if (confirmClose())
        deleteLater();
}

// Escape and the window frame come here.
void doc_zakaz::reject()
{
    if (confirmClose())
        QDialog::reject();
}

bool doc_zakaz::hasUnsavedChanges()
{
    if (m_saved || !linesModel || !ui->okButton->isEnabled())
        return false;
    commitOpenEditor();
    const orders::OrderDraft now = draft();
    auto sameLine = [](const orders::Line &a, const orders::Line &b) {
        return a.id == b.id && a.itemid == b.itemid && a.descr == b.descr && a.quantity == b.quantity &&
               a.price == b.price && a.summa == b.summa;
    };
    return now.header.id != m_atOpen.header.id || now.header.date != m_atOpen.header.date ||
           now.header.status != m_atOpen.header.status || now.removedLineIds != m_atOpen.removedLineIds ||
           !std::equal(now.lines.begin(), now.lines.end(), m_atOpen.lines.begin(), m_atOpen.lines.end(), sameLine);
}

// Whether the editor may close now: at once without changes; with changes, as the
// customer answers. "Сохранить" saves, and the editor closes itself once that worked.
bool doc_zakaz::confirmClose()
{
    if (!hasUnsavedChanges())
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    tr("Сохранить изменения в заказе №%1?").arg(ui->spinBox->text()), QMessageBox::NoButton, this);
    QPushButton *save = box.addButton(tr("Сохранить"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(tr("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(tr("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        on_okButton_clicked();
        return false;
    }
    return box.clickedButton() == discard;
}

void doc_zakaz::updateTitle()
{
    const QString number = ui->spinBox->text() + tr(" от ") + ui->dateEdit->text();
    setWindowTitle(orderId == -1 ? tr("Заказ новый №") + number : tr("Редактирование заказа №") + number);
}

// The title follows the number and the date as the customer changes them.
void doc_zakaz::followNumberInTitle()
{
    connect(ui->spinBox, qOverload<int>(&QSpinBox::valueChanged), this, &doc_zakaz::updateTitle);
    connect(ui->dateEdit, &QDateEdit::dateChanged, this, &doc_zakaz::updateTitle);
}

// Prints the order as it stands in the editor, unsaved lines included, and opens the file.
void doc_zakaz::on_printButton_clicked()
{
    commitOpenEditor();
    const PrintForm form(PrintForm::Editor, ui->spinBox->text(), ui->dateEdit->text(), draft().lines,
                         PartnerInfo::load());
    const QString path = zakaz::appFilePath(QStringLiteral("tmp/zakaz.xlsx"));
    QString error;
    if (!form.save(path, &error)) {
        QMessageBox::warning(this, tr("Печать"), error);
        return;
    }
    // Without a program for spreadsheets the desktop opens nothing: the customer is told where the form is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        QMessageBox::information(this, tr("Печать"),
                                 tr("Печатная форма сохранена в файл\n%1\n\nОткрыть её не удалось: не найдена "
                                    "программа для просмотра таблиц.")
                                     .arg(QDir::toNativeSeparators(path)));
}

QString doc_zakaz::money(double n)
{
    return orders::amountInWords(n);
}

void doc_zakaz::calculateSALE(QModelIndex a)
{
    if (a.column() != LineQuantity && a.column() != LinePrice)
        return;
    const double quantity = linesModel->index(a.row(), LineQuantity).data().toDouble();
    const double price = linesModel->index(a.row(), LinePrice).data().toDouble();
    linesModel->setData(linesModel->index(a.row(), LineSum), orders::lineSum(quantity, price), Qt::EditRole);
}

// Once per turn of the event loop, however many lines changed in it (a file of thousands).
void doc_zakaz::scheduleTotal()
{
    if (m_totalDue)
        return;
    m_totalDue = true;
    QTimer::singleShot(0, this, &doc_zakaz::showTotal);
}

void doc_zakaz::showTotal()
{
    m_totalDue = false;
    ui->totalLabel->setText(tr("Итого: %1").arg(QLocale().toString(orders::linesTotal(draft().lines), 'f', 2)));
}

void doc_zakaz::on_delButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid())
        return;
    const auto answer = QMessageBox::question(
        this, tr("Вопрос"), tr("Вы действительно хотите удалить строку?\nДанное действие отменить будет невозможно!"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        commitOpenEditor();
        removeLine(current.row());
    }
}

// Takes the line out of the editor; a stored line leaves the file only on saving.
void doc_zakaz::removeLine(int row)
{
    const int id = linesModel->index(row, LineId).data().toInt();
    if (!m_storedLineIds.contains(id)) {
        linesModel->removeRow(row); // a line added here just goes
        focusQuantity(qMin(row, linesModel->rowCount() - 1));
        return;
    }
    // The table model can only show a stored row as deleted until it writes the
    // deletion, so the lines are read again without it and the editor's changes replayed.
    orders::OrderDraft order = draft();
    order.lines.removeAt(row);
    m_removedLineIds << id;
    linesModel->setFilter(linesFilter()); // reads the rows again, dropping pending changes
    fetchAll(linesModel);
    QHash<int, int> rowOfId;
    for (int r = 0; r < linesModel->rowCount(); ++r)
        rowOfId.insert(linesModel->index(r, LineId).data().toInt(), r);
    for (const orders::Line &line : order.lines) {
        if (!line.stored) {
            appendLine(line);
            continue;
        }
        const int r = rowOfId.value(line.id, -1);
        if (r < 0)
            continue;
        const double values[] = {line.quantity, line.price, line.summa};
        const int columns[] = {LineQuantity, LinePrice, LineSum};
        for (int i = 0; i < 3; ++i) {
            const QModelIndex index = linesModel->index(r, columns[i]);
            if (index.data().toDouble() != values[i])
                linesModel->setData(index, values[i], Qt::EditRole);
        }
    }
    setUpLinesView();
    focusQuantity(qMin(row, linesModel->rowCount() - 1));
}

// A quantity still being typed counts as entered.
void doc_zakaz::commitOpenEditor()
{
    const QModelIndex current = ui->tableView->currentIndex();
    QWidget *editor = ui->tableView->indexWidget(current);
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = ui->tableView->itemDelegate(current);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void doc_zakaz::focusQuantity(int row)
{
    if (row < 0)
        return;
    ui->tableView->setCurrentIndex(linesModel->index(row, LineQuantity));
}

void doc_zakaz::on_sendStatusBox_clicked()
{
    QMessageBox::warning(this, tr("Внимание! Прочитайте обязательно"),
                         tr("Изменяя статус отправки заказа?\nВы принимаете на себя ответственность в том,\nчто при "
                            "повторной отправке заказа он может быть продублирован! \nПожалуйста согласуйте это "
                            "действие с Вашим менеджером "),
                         QMessageBox::Ok);
}

// Enter, or typing a number, on any cell of a line edits that line's quantity.
// Ctrl+S as a key that reaches the dialog (no widget of it takes it), so it works in
// whatever window state the desktop leaves the dialog.
void doc_zakaz::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Save)) {
        if (ui->okButton->isEnabled())
            on_okButton_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool doc_zakaz::eventFilter(QObject *watched, QEvent *event)
{
    // Delete in the table, not while a quantity is typed: the current line, after the question.
    if (watched == ui->tableView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete) &&
        !ui->tableView->indexWidget(ui->tableView->currentIndex())) {
        if (ui->delButton->isEnabled())
            on_delButton_clicked();
        return true;
    }
    if (watched == ui->tableView && event->type() == QEvent::KeyPress &&
        !ui->tableView->indexWidget(ui->tableView->currentIndex()) &&
        ui->tableView->editTriggers() != QAbstractItemView::NoEditTriggers && linesModel &&
        linesModel->rowCount() > 0) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = ui->tableView->currentIndex();
        const int row = current.isValid() ? current.row() : 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex quantity = linesModel->index(row, LineQuantity);
            ui->tableView->setCurrentIndex(quantity);
            ui->tableView->edit(quantity);
            return true;
        }
        const QString text = key->text();
        if (!text.isEmpty() && (text[0].isDigit() || text == QLatin1String(".") || text == QLatin1String(",")) &&
            current.column() != LineQuantity) {
            // The view opens the editor on the current cell and passes the key on.
            ui->tableView->setCurrentIndex(linesModel->index(row, LineQuantity));
        }
    }
    return QDialog::eventFilter(watched, event);
}

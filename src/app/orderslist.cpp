#include "app/orderslist.h"

#include "base/logcategories.h"
#include "data/databaseerror.h"
#include "delegates/aligndelegate.h"
#include "delegates/icondelegate.h"
#include "delegates/jmdatedelegate.h"
#include "delegates/mdoubledelegate.h"
#include "orders/ordersstore.h"

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

namespace
{

enum Column { NumberColumn, DateColumn, TotalColumn, StatusColumn, ColumnCount };

} // namespace

OrdersList::OrdersList(QTableView *view, QObject *parent) : QObject(parent), m_view(view)
{
    // No row numbers: the order's own number is the first column.
    m_view->verticalHeader()->hide();
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the list for the buttons; inside it the arrows move, and Enter opens the
    // current order (see eventFilter).
    m_view->setTabKeyNavigation(false);
    m_view->installEventFilter(this);
    // The delegates keep no state, so one set serves every refresh.
    m_view->setItemDelegateForColumn(NumberColumn, new aligndelegate(Qt::AlignRight | Qt::AlignVCenter, m_view));
    m_view->setItemDelegateForColumn(DateColumn, new JMDateDelegate(m_view));
    m_view->setItemDelegateForColumn(TotalColumn, new MDoubleDelegate(m_view));
    m_view->setItemDelegateForColumn(StatusColumn, new icondelegate(m_view));
}

bool OrdersList::refresh(const QSqlDatabase &db, QSqlError *error)
{
    QSqlQueryModel *previous = m_model;
    m_model = new QSqlQueryModel(m_view);
    m_model->setQuery(orders::listStatement(), db);
    while (m_model->canFetchMore())
        m_model->fetchMore();
    // Any failure leaves a model without the four columns (or without its rows): the list shows
    // empty, instead of the header being set up on columns that do not exist.
    QSqlError failure = m_model->lastError();
    if (!failure.isValid())
        failure = m_model->query().lastError();
    const bool listed = !failure.isValid() && m_model->columnCount() == ColumnCount;
    if (!listed && !failure.isValid())
        failure = db.isOpen() ? QSqlError(QString(), QStringLiteral("the orders list has no columns"),
                                          QSqlError::StatementError)
                              : db.lastError();
    if (!listed)
        m_model->clear();

    const QStringList headers{tr("№"), tr("Дата"), tr("Сумма"), tr("Статус")};
    for (int column = 0; column < headers.size(); ++column)
        m_model->setHeaderData(column, Qt::Horizontal, headers[column], Qt::EditRole);
    m_view->setModel(m_model);
    delete previous; // the view no longer refers to it
    // The view made a new selection model for the new model. The selection changes before the
    // current row does, so both signals count.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OrdersList::chosenOrderChanged);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &OrdersList::chosenOrderChanged);
    if (listed) {
        setUpColumns();
        m_reportedProblem.clear();
    }
    if (!listed && error)
        *error = failure;
    return listed;
}

void OrdersList::setUpColumns()
{
    QHeaderView *header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(NumberColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(DateColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TotalColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(StatusColumn, QHeaderView::Fixed);
    m_view->setColumnWidth(NumberColumn, 30);
    header->resizeSection(NumberColumn, 60);
}

void OrdersList::reportProblem(const QSqlDatabase &db, const QSqlError &error)
{
    qCDebug(lcOrders) << "orders file:" << dberror::technical(error);
    const QString text = tr("Не удалось прочитать список заказов из файла\n%1\n\nПричина: %2.\n\nФайл заказов "
                            "оставлен без изменений.")
                             .arg(QDir::toNativeSeparators(db.databaseName()), dberror::reason(error));
    if (text == m_reportedProblem)
        return;
    m_reportedProblem = text;
    QMessageBox::warning(m_view->window(), tr("Ошибка базы заказов"), text);
}

int OrdersList::currentOrderId() const
{
    const QModelIndex current = m_view->currentIndex();
    if (!m_model || !current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return -1;
    return orderIdAt(current);
}

int OrdersList::orderIdAt(const QModelIndex &index) const
{
    if (!m_model || !index.isValid())
        return -1;
    return m_model->index(index.row(), NumberColumn).data().toInt();
}

int OrdersList::statusAt(const QModelIndex &index) const
{
    if (!m_model || !index.isValid())
        return -1;
    return m_model->index(index.row(), StatusColumn).data().toInt();
}

void OrdersList::makeCurrent(int id)
{
    if (id < 0 || !m_model)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex number = m_model->index(row, NumberColumn);
        if (number.data().toInt() == id) {
            // Selected through the selection model: the view's selectRow() reads the keyboard's
            // modifiers, so a Ctrl still held from Ctrl+S would toggle the row off instead.
            m_view->selectionModel()->setCurrentIndex(number,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_view->scrollTo(number);
            return;
        }
    }
}

// Enter is taken from the key press itself rather than from a shortcut: a shortcut needs its
// window to be the active one, which a window is not for a moment after a dialog over it closed.
bool OrdersList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (m_view->currentIndex().isValid())
        emit openRequested(m_view->currentIndex());
    return true;
}

#include "app/ordereditors.h"

#include "base/logcategories.h"
#include "data/databaseerror.h"
#include "orders/doc_zakaz.h"
#include "orders/repeatorder.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSqlError>

OrderEditors::OrderEditors(QWidget *window) : QObject(window), m_window(window)
{
}

bool OrderEditors::edit(const QSqlDatabase &orders, int id)
{
    doc_zakaz *editor = openEditor(orders, id);
    return editor && run(editor);
}

bool OrderEditors::repeat(const QSqlDatabase &orders, const QSqlDatabase &catalogue, int id)
{
    const orders::RepeatedOrder repeated = orders::repeatOrder(orders, catalogue, id);
    if (!repeated.ok) {
        QMessageBox::warning(m_window, tr("Повторить заказ"), repeated.errorText);
        return false;
    }
    QPointer<doc_zakaz> editor = openEditor(orders, -1);
    if (!editor)
        return false;
    editor->addLines(repeated.lines);
    editor->setModal(true);
    editor->show();
    if (!repeated.missing.isEmpty())
        QMessageBox::information(editor, tr("Повторить заказ"), orders::missingProductsText(repeated.missing));
    return editor ? run(editor) : true;
}

// The editor of order id, or nullptr when it could not read the orders file: the customer is
// told why, and the same command works once the file can be read again.
doc_zakaz *OrderEditors::openEditor(const QSqlDatabase &orders, int id)
{
    auto *editor = new doc_zakaz(id, m_window);
    if (editor->isReady()) {
        connect(editor, &doc_zakaz::saved, this, &OrderEditors::saved);
        return editor;
    }
    const QSqlError error = editor->readError();
    delete editor;
    qCDebug(lcOrders) << "orders file:" << dberror::technical(error);
    QMessageBox::warning(m_window, tr("Заказ не открыт"),
                         tr("Не удалось прочитать файл заказов\n%1\n\nПричина: %2.\n\nОкно заказа не открыто; "
                            "когда причина будет устранена, повторите команду.")
                             .arg(QDir::toNativeSeparators(orders.databaseName()), dberror::reason(error)));
    return nullptr;
}

// The editor ends its modal run by deleting itself (0); Escape or the frame only hide it.
bool OrderEditors::run(doc_zakaz *editor)
{
    QPointer<doc_zakaz> guard = editor;
    editor->setModal(true);
    editor->show();
    const int result = editor->exec();
    delete guard.data();
    return result == 0;
}

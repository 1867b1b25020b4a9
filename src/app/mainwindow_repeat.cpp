// "Повторить заказ": a new order in the editor with the lines of the current one,
// at today's catalogue names and prices; nothing is stored before "Сохранить".

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "orders/doc_zakaz.h"
#include "orders/repeatorder.h"

#include <QMessageBox>
#include <QPointer>
#include <QSqlQueryModel>

// Any order will do, sent or not, once its row is current and highlighted: the focus
// alone makes the first row current without showing it as chosen.
void MainWindow::updateRepeatButton()
{
    const QModelIndex current = ui->tableView->currentIndex();
    ui->repeatLinkButton->setEnabled(ordersModel && current.isValid() &&
                                     ui->tableView->selectionModel()->isRowSelected(current.row(), QModelIndex()));
}

void MainWindow::on_repeatLinkButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid() || !ordersModel)
        return;
    const int id = ordersModel->index(current.row(), 0).data().toInt();
    const orders::RepeatedOrder repeated = orders::repeatOrder(m_ordersDb, m_keeper->database(), id);
    if (!repeated.ok) {
        QMessageBox::warning(this, tr("Повторить заказ"), repeated.errorText);
        return;
    }

    QPointer<doc_zakaz> editor = new doc_zakaz(-1, this);
    if (!editorReady(editor))
        return;
    connect(editor, &doc_zakaz::saved, this, [this](int saved) { m_nextCurrentId = saved; });
    editor->addLines(repeated.lines);
    editor->setModal(true);
    editor->show();
    if (!repeated.missing.isEmpty())
        QMessageBox::information(editor, tr("Повторить заказ"), orders::missingProductsText(repeated.missing));
    const int result = editor ? editor->exec() : 0;
    delete editor.data();
    if (result == 0)
        updateOrders();
}

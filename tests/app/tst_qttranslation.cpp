// Qt's own texts in the program's language: the buttons of questions, the input
// dialog, the file dialog of "Загрузить…".
#include "app/qttranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

namespace
{

// Every text a customer reads on the visible labels and buttons of dialog that holds a Latin letter.
QStringList latinTexts(QWidget *dialog)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList found;
    auto check = [&found](const QWidget *widget, const QString &text) {
        if (widget->isVisibleTo(widget->window()) && text.contains(latin))
            found << QStringLiteral("%1: %2").arg(widget->objectName(), text);
    };
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        check(label, label->text());
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        check(button, button->text());
        check(button, button->toolTip());
    }
    return found;
}

} // namespace

class tst_qttranslation : public QObject
{
    Q_OBJECT

private slots:
    void qtDialogsSpeakRussian();
};

void tst_qttranslation::qtDialogsSpeakRussian()
{
    QTranslator *translator = zakaz::installQtTranslation(*qApp);
    QVERIFY2(translator, "qtbase_ru.qm is missing: install qttranslations5-l10n");

    QMessageBox question(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Удалить?"),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(question.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Да"));
    QCOMPARE(question.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Нет"));
    QCOMPARE(question.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Отмена"));
    QCOMPARE(
        QMessageBox(QMessageBox::Information, QString(), QString(), QMessageBox::Ok).button(QMessageBox::Ok)->text(),
        QStringLiteral("ОК")); // in Cyrillic letters

    QInputDialog quantity;
    quantity.setInputMode(QInputDialog::DoubleInput);
    quantity.setLabelText(QStringLiteral("Введите количество"));
    quantity.show();
    QCOMPARE(latinTexts(&quantity), QStringList());

    QFileDialog files(nullptr, QStringLiteral("Загрузить строки заказа"), QDir::tempPath(),
                      QStringLiteral("Таблицы (*.csv *.xlsx)"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.show();
    QCOMPARE(latinTexts(&files), QStringList());
    QVERIFY(files.findChild<QDialogButtonBox *>()); // the dialog's own widgets were looked at
    files.close();
    quantity.close();

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QCOMPARE(QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::Yes)
                 .button(QMessageBox::Yes)
                 ->text()
                 .remove('&'),
             QStringLiteral("Yes")); // the test can fail: without the translation Qt speaks English
}

QTEST_MAIN(tst_qttranslation)
#include "tst_qttranslation.moc"

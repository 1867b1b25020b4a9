/*
 * A modal dialog over the nine registration fields, each QLineEdit bound to a PartnerInfo key by
 * its place in edits(). The form loads from config.ini when opened and writes the fields back on
 * OK. It then judges completeness by re-reading the file through validatePartner. complete() runs
 * the form again until the stored data are complete, config.ini proves unwritable or the customer
 * chooses to quit. reject() holds the quit question.
 */
#include "profile/authform.h"
#include "ui_authform.h"

#include "data/appdir.h"
#include "profile/partnerinfo.h"

#include <QHash>
#include <QLineEdit>
#include <QMessageBox>

authform::authform(QWidget *parent) : QDialog(parent), ui(new Ui::authform)
{
    ui->setupUi(this);
    loadSettings();
    focusFirstMissing();
}

authform::~authform()
{
    delete ui;
}

QList<QLineEdit *> authform::edits() const
{
    return {ui->companyEdit, ui->last_nameEdit, ui->first_nameEdit, ui->middle_nameEdit, ui->zipEdit,
            ui->cityEdit,    ui->addressEdit,   ui->phoneEdit,      ui->emailEdit};
}

QString authform::fieldName(const QString &key)
{
    static const QHash<QString, const char *> names{
        {QStringLiteral("company"), QT_TR_NOOP("Организация")}, {QStringLiteral("last_name"), QT_TR_NOOP("Фамилия")},
        {QStringLiteral("first_name"), QT_TR_NOOP("Имя")},      {QStringLiteral("middle_name"), QT_TR_NOOP("Отчество")},
        {QStringLiteral("zip"), QT_TR_NOOP("Индекс")},          {QStringLiteral("city"), QT_TR_NOOP("Город")},
        {QStringLiteral("address"), QT_TR_NOOP("Адрес")},       {QStringLiteral("phone"), QT_TR_NOOP("Телефон")},
        {QStringLiteral("email"), QT_TR_NOOP("e-mail")}};
    const char *name = names.value(key);
    // Labels are marked with QT_TR_NOOP and translated on lookup; an unknown key comes back
    // unchanged.
    return name ? tr(name) : key;
}

int authform::run(QWidget *parent, bool quitOnIncompleteClose)
{
    auto *dialog = new authform(parent);
    dialog->setQuitOnIncompleteClose(quitOnIncompleteClose);
    // The dialog deletes itself once closed, so each run builds a fresh form that reloads
    // config.ini.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
    return dialog->exec();
}

authform::Completion authform::complete(QWidget *parent)
{
    // Each pass re-reads config.ini, so the loop ends only once the form has saved every required
    // field.
    while (validatePartner(0) > 0) {
        showMissingFieldsMessage(parent);
        // Without a writable file no save can succeed and the loop could not end, so it stops
        // here.
        if (!zakaz::canWriteFile(configFilePath())) {
            QMessageBox::critical(parent, tr("Ошибка создания"),
                                  tr("Не удалось записать файл настроек:\n%1\nПроверьте права на запись в каталог "
                                     "программы и запустите её снова.")
                                      .arg(configFilePath()));
            return ConfigNotWritable;
        }
        // The form, closed without the data, asks whether to quit: the way out of the loop.
        if (run(parent, true) == QuitRequested)
            return QuitChosen;
    }
    return Complete;
}

void authform::showMissingFieldsMessage(QWidget *parent)
{
    QMessageBox box(QMessageBox::Information, tr("Ошибка создания"), tr("Не заполены необходимые поля!"),
                    QMessageBox::Ok, parent);
    QStringList names;
    // The names come from config.ini, not from the form's fields, so unsaved edits are not taken
    // into account.
    for (const QString &key : PartnerInfo::load().missingRequiredKeys())
        names << fieldName(key);
    if (!names.isEmpty())
        box.setInformativeText(tr("Заполните: %1.").arg(names.join(QStringLiteral(", "))));
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}

// The focus on the first required field the stored data lack.
void authform::focusFirstMissing()
{
    const QStringList missing = PartnerInfo::load().missingRequiredKeys();
    if (missing.isEmpty())
        return;
    // Every required key is in keys(), so indexOf finds it: a missing last_name gives index 1, the
    // last_nameEdit.
    edits().at(PartnerInfo::keys().indexOf(missing.first()))->setFocus();
}

void authform::reject()
{
    // Completeness is judged from the saved file, so text typed but not saved still counts as
    // missing; answering No returns without closing.
    if (m_quitOnIncompleteClose && validatePartner(0) > 0) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        tr("Без регистрационных данных программа работать не может.\nВыйти из программы?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes)
            done(QuitRequested);
        return;
    }
    QDialog::reject();
}

void authform::loadSettings()
{
    const PartnerInfo info = PartnerInfo::load();
    const QStringList keys = PartnerInfo::keys();
    const QList<QLineEdit *> fields = edits();
    for (int i = 0; i < keys.size(); ++i)
        fields[i]->setText(info.value(keys[i]));
}

void authform::on_closeButton_clicked()
{
    // close() reaches reject() through the dialog's close event, so the quit question can appear
    // here too.
    close();
}

void authform::on_okButton_clicked()
{
    PartnerInfo info;
    const QStringList keys = PartnerInfo::keys();
    const QList<QLineEdit *> fields = edits();
    for (int i = 0; i < keys.size(); ++i)
        info.setValue(keys[i], fields[i]->text());
    // On a failed save the form stays open with the entered text.
    if (!info.save()) {
        QMessageBox::warning(this, tr("Ошибка сохранения"),
                             tr("Не удалось записать файл настроек:\n%1\nПроверьте права на запись в каталог "
                                "программы.")
                                 .arg(configFilePath()));
        return;
    }
    // Checks the file just written, not the fields; when it is complete, close() passes reject()'s
    // check and the run ends with 0.
    if (validate_partner(0) != 0) {
        showMissingFieldsMessage(this);
        focusFirstMissing();
        return;
    }
    close();
}

int authform::validate_partner(int set)
{
    return validatePartner(set);
}

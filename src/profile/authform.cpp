#include "profile/authform.h"
#include "ui_authform.h"

#include "profile/partnerinfo.h"

#include <QMessageBox>

authform::authform(QWidget *parent) : QDialog(parent), ui(new Ui::authform)
{
    ui->setupUi(this);
    loadSettings();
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

void authform::showMissingFieldsMessage(QWidget *parent)
{
    QMessageBox box(QMessageBox::Information, tr("Ошибка создания"), tr("Не заполены необходимые поля!"),
                    QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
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
    close();
}

void authform::on_okButton_clicked()
{
    PartnerInfo info;
    const QStringList keys = PartnerInfo::keys();
    const QList<QLineEdit *> fields = edits();
    for (int i = 0; i < keys.size(); ++i)
        info.setValue(keys[i], fields[i]->text());
    if (!info.save()) {
        QMessageBox::warning(this, tr("Ошибка сохранения"),
                             tr("Не удалось записать файл настроек:\n%1\nПроверьте права на запись в каталог "
                                "программы.")
                                 .arg(configFilePath()));
        return;
    }
    if (validate_partner(0) != 0) {
        showMissingFieldsMessage(this);
        return;
    }
    close();
}

int authform::validate_partner(int set)
{
    return validatePartner(set);
}

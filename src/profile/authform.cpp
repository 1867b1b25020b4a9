#include "profile/authform.h"
#include "ui_authform.h"

#include "profile/partnerinfo.h"

#include <QMessageBox>
#include <QSettings>

authform::authform(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::authform)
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

void authform::loadSettings()
{
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PartnerInfo"));
    const QStringList keys = PartnerInfo::keys();
    const QList<QLineEdit *> fields = edits();
    for (int i = 0; i < keys.size(); ++i)
        fields[i]->setText(settings.value(keys[i]).toString());
    settings.endGroup();
}

void authform::on_closeButton_clicked()
{
    close();
}

void authform::on_okButton_clicked()
{
    {
        QSettings settings(configFilePath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("PartnerInfo"));
        const QStringList keys = PartnerInfo::keys();
        const QList<QLineEdit *> fields = edits();
        for (int i = 0; i < keys.size(); ++i)
            settings.setValue(keys[i], fields[i]->text());
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QMessageBox::warning(this, tr("Ошибка сохранения"),
                                 tr("Не удалось записать файл настроек:\n%1\nПроверьте права на запись в каталог "
                                    "программы.")
                                     .arg(configFilePath()));
            return;
        }
    }

    if (validate_partner(0) != 0) {
        QMessageBox box(QMessageBox::Information, tr("Ошибка создания"), tr("Не заполены необходимые поля!"),
                        QMessageBox::Ok, this);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
        return;
    }
    close();
}

int authform::validate_partner(int set)
{
    return validatePartner(set);
}

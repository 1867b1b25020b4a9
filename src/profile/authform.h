#pragma once

#include <QDialog>

namespace Ui
{
class authform;
}

// The customer's registration data: nine fields read from and saved to
// [PartnerInfo] of config.ini. Both buttons leave by closing the dialog.
class authform : public QDialog
{
    Q_OBJECT

public:
    explicit authform(QWidget *parent = nullptr);
    ~authform() override;

    // The registration loop's message "Не заполены необходимые поля!", modal over parent.
    static void showMissingFieldsMessage(QWidget *parent);

private slots:
    void on_closeButton_clicked();
    void on_okButton_clicked();
    void loadSettings();
    int validate_partner(int set);

private:
    QList<class QLineEdit *> edits() const; // in the order of PartnerInfo::keys()

    Ui::authform *ui;
};

#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class ImgPreview;
}

// A window that shows one product photo at its natural size.
class ImgPreview : public QDialog
{
    Q_OBJECT
public:
    // path: the photo's local file; parent: the picker.
    explicit ImgPreview(const QString &path, QWidget *parent = nullptr);
    ~ImgPreview() override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::ImgPreview> ui;
};

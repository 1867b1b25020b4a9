#include "catalogue/imgpreview.h"

#include "ui_imgpreview.h"

#include "catalogue/photoimage.h"

#include <QPixmap>

ImgPreview::ImgPreview(const QString &path, QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::ImgPreview>())
{
    ui->setupUi(this);

    // Shown at its natural size, centred: only the part the label shows is decoded.
    ui->label->setPixmap(QPixmap::fromImage(photos::readCentre(path, ui->label->minimumSize())));
}

ImgPreview::~ImgPreview() = default;

void ImgPreview::on_pushButton_clicked()
{
    close();
}

#include "catalogue/imgpreview.h"

#include "ui_imgpreview.h"

#include <QImageReader>
#include <QPixmap>

ImgPreview::ImgPreview(const QString &path, QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::ImgPreview>())
{
    ui->setupUi(this);

    // The format comes from the content, whatever the file is called.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    ui->label->setPixmap(QPixmap::fromImage(reader.read()));
}

ImgPreview::~ImgPreview() = default;

void ImgPreview::on_pushButton_clicked()
{
    close();
}

#include "catalogue/photorow.h"

#include "catalogue/photostore.h"
#include "net/blockingfetch.h"

#include <QPointer>
#include <QUrl>

PhotoRow::PhotoRow(const SupplierSettings &supplier, const QString &dir, QObject *parent)
    : QObject(parent), m_supplier(supplier), m_dir(dir), m_stallTimeoutMs(BlockingFetch::DefaultStallTimeoutMs)
{
}

PhotoRow::~PhotoRow()
{
    cancel();
}

void PhotoRow::cancel()
{
    const QVector<BlockingFetch *> running = m_activeFetches;
    for (BlockingFetch *fetch : running)
        fetch->cancel();
}

bool PhotoRow::download(const QString &url, const QString &dir)
{
    if (m_closePending)
        return false;
    // The owner may go while the transfer waits; then so does this object.
    QPointer<PhotoRow> self(this);
    BlockingFetch fetch;
    fetch.setStallTimeout(m_stallTimeoutMs);
    m_activeFetches.append(&fetch);
    ++m_fetchDepth;
    const bool complete = photos::download(fetch, QUrl(url, QUrl::TolerantMode), dir);
    if (!self)
        return false;
    --m_fetchDepth;
    m_activeFetches.removeOne(&fetch);
    return complete;
}

void PhotoRow::showProduct(const QString &productId)
{
    if (m_fetchDepth > 0) {
        // Inside the wait of a running transfer: end it, then show this product.
        m_pendingProduct = productId;
        cancel();
        return;
    }
    fetchPhotos(productId);
}

void PhotoRow::fetchPhotos(QString productId)
{
    QPointer<PhotoRow> self(this);
    for (;;) {
        m_pendingProduct.reset();
        emit cleared();
        if (!self)
            return;
        photos::removePhotoFiles(m_dir);
        // An id with a separator or ".." would name a file elsewhere: no photos.
        if (photos::isSafeProductId(productId)) {
            for (int n = 0; n < photos::PhotoCount; ++n) {
                const QString key = photos::photoKey(productId, n);
                download(m_supplier.photoUrl(key).toString(QUrl::FullyEncoded), m_dir);
                if (!self)
                    return;
                if (interrupted())
                    break;
                const QString path = m_dir + QLatin1Char('/') + key + QStringLiteral(".jpg");
                if (!photos::isPhoto(path))
                    continue;
                emit photoShown(n, key, path);
                if (!self)
                    return;
            }
        }
        if (m_closePending || !m_pendingProduct)
            break;
        productId = *m_pendingProduct;
    }
    finishFetching();
}

void PhotoRow::openPhoto(const QString &key)
{
    if (m_closePending || !photos::isSafeProductId(key))
        return;
    QPointer<PhotoRow> self(this);
    download(m_supplier.photoUrl(key).toString(QUrl::FullyEncoded), m_dir);
    if (!self)
        return;
    if (!interrupted()) {
        emit previewReady(m_dir + QLatin1Char('/') + key + QStringLiteral(".jpg"));
        if (!self)
            return;
    }
    finishFetching();
}

bool PhotoRow::requestClose()
{
    // Deleting the owner while a transfer waits in a nested loop would pull the widgets
    // from under the click that started it: stop the transfer, close after.
    if (m_fetchDepth > 0) {
        m_closePending = true;
        cancel();
        return false;
    }
    return true;
}

void PhotoRow::finishFetching()
{
    if (m_fetchDepth > 0)
        return;
    if (m_closePending) {
        m_closePending = false;
        emit closeGranted();
        return;
    }
    if (m_pendingProduct)
        fetchPhotos(*m_pendingProduct);
}

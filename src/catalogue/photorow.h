#pragma once

#include "profile/suppliersettings.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

class BlockingFetch;

// The fetch logic of the picker's photo row, without a widget. The photos of a product
// are fetched one after another, each in a nested event loop. A product clicked while a
// fetch waits ends that fetch and is shown once the wait is over; a close asked for
// meanwhile ends the fetch and is granted (closeGranted) once no fetch waits any more.
class PhotoRow : public QObject
{
    Q_OBJECT
public:
    // Photos come from supplier.photoUrl(key) and are stored in dir.
    PhotoRow(const SupplierSettings &supplier, const QString &dir, QObject *parent = nullptr);
    ~PhotoRow() override;

    // How long a transfer may go without a byte before it counts as no photo.
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }

    // Clears the row and fetches the product's photos, reporting each one that is a photo;
    // during a running fetch, ends it and shows this product afterwards.
    void showProduct(const QString &productId);
    // Fetches the photo named key again and offers it for the preview (previewReady).
    void openPhoto(const QString &key);
    // True when the owner may close now; otherwise the running fetches end and
    // closeGranted follows once they have.
    bool requestClose();
    // Ends every running fetch.
    void cancel();
    bool isFetching() const { return m_fetchDepth > 0; }

    // Stores the body fetched from url in dir under the last segment of the address's
    // path. False when the transfer did not come to its end or a close is pending.
    bool download(const QString &url, const QString &dir);

signals:
    void cleared();                                                       // the row is empty now
    void photoShown(int number, const QString &key, const QString &path); // photo number is on disk at path
    void previewReady(const QString &path);
    void closeGranted();

private:
    void fetchPhotos(QString productId);
    // Runs what was asked for while transfers were running, once none is.
    void finishFetching();
    bool interrupted() const { return m_pendingProduct.has_value() || m_closePending; }

    SupplierSettings m_supplier;
    QString m_dir;
    int m_stallTimeoutMs;
    int m_fetchDepth = 0;                     // transfers waiting in nested event loops
    QVector<BlockingFetch *> m_activeFetches; // live on the stack of download
    std::optional<QString> m_pendingProduct;  // clicked while a transfer was running
    bool m_closePending = false;              // close asked for while a transfer was running
};

#pragma once

#include "support/fixtures.h"
#include "support/testappdir.h"

#include <QWidget>

#include <memory>

// The files an order editor works on, in a fresh application directory: an orders
// file and a catalogue written from the given rows, each with a connection published
// through AppDatabases, and a parent for the windows under test. When the object goes,
// the windows go first, then the connections, then the directory.
class EditorFiles
{
public:
    EditorFiles(const QVector<QVector<QVariant>> &orderHeaders, const QVector<fixtures::OrderLine> &orderLines,
                const QVector<fixtures::Item> &catalogue);
    ~EditorFiles();
    EditorFiles(const EditorFiles &) = delete;
    EditorFiles &operator=(const EditorFiles &) = delete;

    // Both files written and opened.
    bool isReady() const { return m_ready; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString ordersPath() const { return filePath(QStringLiteral("dbuser.sqlite")); }
    QWidget *host() const { return m_host.get(); }

    // Leaves the files to a MainWindow, which opens connections of its own: ours are
    // closed, and config.ini gets complete registration data and a supplier that
    // cannot be reached, so that nothing is downloaded.
    void handOverToMainWindow();

private:
    void closeConnections();

    TestAppDir m_dir;
    std::unique_ptr<fixtures::ScopedConnection> m_orders;
    std::unique_ptr<fixtures::ScopedConnection> m_catalogue;
    std::unique_ptr<QWidget> m_host;
    bool m_ready = false;
};

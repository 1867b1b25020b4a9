/*
 * Sorts a Qt SQL error into a Kind by the SQLite result code that the driver reports as its native
 * code. Each Kind maps to a short Russian reason for the customer, while technical() keeps the
 * driver's own text and code for the debug line. When the code is absent or unlisted, classify()
 * falls back on the error's type.
 */
#include "data/databaseerror.h"

#include <QCoreApplication>
#include <QSqlError>

namespace dberror
{

namespace
{

// Holds only a translation context, so the texts are looked up under DatabaseError.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(DatabaseError)
};

// SQLite's primary result codes (sqlite3.h); the driver reports them as its native code,
// sometimes as an extended code whose low byte is the primary one.
enum SqliteCode {
    SqliteError = 1,
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoErr = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteConstraint = 19,
    SqliteNotADb = 26,
};

} // namespace

Kind classify(const QSqlError &error)
{
    if (!error.isValid())
        return Kind::None;
    bool numeric = false;
    // Masking keeps the primary code of an extended one. Example: 266 & 0xff gives 10, an I/O
    // error.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric) {
        switch (code) {
        case SqliteBusy:
        case SqliteLocked:
            return Kind::Busy;
        case SqliteNotADb:
            return Kind::NotDatabase;
        case SqliteCorrupt:
            return Kind::Damaged;
        case SqliteFull:
            return Kind::DiskFull;
        case SqliteCantOpen:
        case SqlitePerm:
            return Kind::CannotOpen;
        case SqliteReadOnly:
            return Kind::ReadOnly;
        case SqliteConstraint:
            return Kind::Rejected;
        // The generic code becomes WrongLayout only when the driver's message names a missing
        // table or column. Any other generic error stays Other, without looking at the error's
        // type.
        case SqliteError: {
            const QString text = error.databaseText();
            if (text.contains(QLatin1String("no such table")) || text.contains(QLatin1String("no such column")))
                return Kind::WrongLayout;
            return Kind::Other;
        }
        // I/O errors and unlisted codes fall through to the check below. They become CannotOpen
        // only on a connection error.
        case SqliteIoErr:
        default:
            break;
        }
    }
    // A connection that never opened reports no code of its own.
    if (error.type() == QSqlError::ConnectionError)
        return Kind::CannotOpen;
    return Kind::Other;
}

QString reason(Kind kind)
{
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::Busy:
        return Texts::tr("файл занят другой программой");
    case Kind::NotDatabase:
        return Texts::tr("файл не является базой данных");
    case Kind::Damaged:
        return Texts::tr("файл повреждён");
    case Kind::DiskFull:
        return Texts::tr("на диске нет свободного места");
    case Kind::CannotOpen:
        return Texts::tr("файл не удаётся открыть (нет прав доступа, или на его месте папка)");
    case Kind::ReadOnly:
        return Texts::tr("файл доступен только для чтения");
    case Kind::WrongLayout:
        return Texts::tr("в файле нет нужных таблиц или столбцов");
    case Kind::Rejected:
        return Texts::tr("файл не принял изменения");
    case Kind::Other:
        break;
    }
    // Other ends here with the general reading error.
    return Texts::tr("ошибка чтения файла");
}

QString reason(const QSqlError &error)
{
    return reason(classify(error));
}

QString technical(const QSqlError &error)
{
    // The native code is appended in brackets even when it is empty.
    return error.text() + QStringLiteral(" [") + error.nativeErrorCode() + QLatin1Char(']');
}

} // namespace dberror

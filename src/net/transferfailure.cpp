/*
 * Turns each transfer Failure into one translatable Russian sentence for the customer, looked up
 * through tr() under a small context type. Every value but ServerError gets its own fixed text.
 * ServerError leaves the switch so that the server's code can be named, but only when that code is
 * 400 or more.
 */
#include "net/transferfailure.h"

#include <QCoreApplication>

namespace net
{

namespace
{

// Texts exists only to carry Q_DECLARE_TR_FUNCTIONS, so every reason is looked up for translation
// under the context "net" without any QObject class.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(net)
};

} // namespace

QString failureReason(Failure failure, int serverCode)
{
    // There is no default case: ServerError, and any value outside the enum, fall through to the
    // code-based text below.
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::Cancelled:
        return Texts::tr("загрузка отменена");
    case Failure::BadAddress:
        return Texts::tr("адрес сервера в настройках неверен");
    case Failure::HostNotFound:
        return Texts::tr("сервер не найден, нет подключения к интернету");
    case Failure::NoConnection:
        return Texts::tr("нет связи с сервером");
    case Failure::ConnectionLost:
        return Texts::tr("связь с сервером прервалась");
    case Failure::StalledReceiving:
        return Texts::tr("сервер перестал передавать данные");
    case Failure::StalledSending:
        return Texts::tr("сервер перестал принимать данные");
    case Failure::IncompleteReceived:
        return Texts::tr("передача оборвалась, файл получен не полностью");
    case Failure::IncompleteDelivered:
        return Texts::tr("передача оборвалась, сервер получил файл не полностью");
    case Failure::NoConfirmation:
        return Texts::tr("сервер не подтвердил получение файла");
    case Failure::LoginRefused:
        return Texts::tr("сервер не принял имя пользователя или пароль");
    case Failure::WriteRefused:
        return Texts::tr("сервер не разрешил записать файл");
    case Failure::DiskFull:
        return Texts::tr("на сервере нет свободного места");
    case Failure::TlsUnavailable:
        return Texts::tr("сервер не поддерживает защищённое соединение");
    case Failure::TlsRequiredByServer:
        return Texts::tr("сервер принимает только защищённое соединение, а оно отключено в настройках");
    case Failure::TlsFailed:
        return Texts::tr("не удалось установить защищённое соединение с сервером");
    case Failure::CertificateRejected:
        return Texts::tr("сертификат сервера не прошёл проверку");
    case Failure::ServerError:
        break;
    }
    // A code below 400 is not named, whether it is 0 (no reply came) or a success reply: 550 gives
    // "сервер ответил ошибкой 550", while 0 or 226 gives the generic text.
    if (serverCode >= 400)
        return Texts::tr("сервер ответил ошибкой %1").arg(serverCode);
    return Texts::tr("ошибка сервера");
}

} // namespace net

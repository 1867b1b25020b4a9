#include "net/transferfailure.h"

#include <QCoreApplication>

namespace net
{

QString failureReason(Failure failure)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("net", text); };
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::Cancelled:
        return tr("передача прервана по просьбе пользователя");
    case Failure::BadAddress:
        return tr("адрес сервера в настройках неверен");
    case Failure::HostNotFound:
        return tr("сервер не найден, нет подключения к интернету");
    case Failure::NoConnection:
        return tr("нет связи с сервером");
    case Failure::ConnectionLost:
        return tr("связь с сервером прервалась");
    case Failure::StalledReceiving:
        return tr("сервер перестал передавать данные");
    case Failure::StalledSending:
        return tr("сервер перестал принимать данные");
    case Failure::IncompleteReceived:
        return tr("передача оборвалась, файл получен не полностью");
    case Failure::IncompleteDelivered:
        return tr("передача оборвалась, сервер получил файл не полностью");
    case Failure::NoConfirmation:
        return tr("сервер не подтвердил получение файла");
    case Failure::LoginRefused:
        return tr("сервер не принял имя пользователя или пароль");
    case Failure::WriteRefused:
        return tr("сервер не разрешил записать файл");
    case Failure::DiskFull:
        return tr("на сервере нет свободного места");
    case Failure::TlsUnavailable:
        return tr("сервер не поддерживает защищённое соединение");
    case Failure::TlsRequiredByServer:
        return tr("сервер принимает только защищённое соединение, а оно отключено в настройках");
    case Failure::TlsFailed:
        return tr("не удалось установить защищённое соединение с сервером");
    case Failure::CertificateRejected:
        return tr("сертификат сервера не прошёл проверку");
    case Failure::ServerError:
        break;
    }
    return tr("ошибка сервера");
}

} // namespace net

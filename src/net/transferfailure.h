#pragma once

#include <QString>

namespace net
{

// Why a transfer to or from a server failed, as the customer needs to hear it. Each
// transport (the catalogue's HTTP, the order drop's FTP) maps its own errors onto these
// and tells them with failureReason, so one failure reads the same whichever it was.
enum class Failure {
    None,
    Cancelled,           // the customer ended it
    BadAddress,          // the address in the settings is not usable
    HostNotFound,        // the name does not resolve
    NoConnection,        // refused, unreachable, timed out while connecting
    ConnectionLost,      // the server closed the connection in the middle
    StalledReceiving,    // no byte came for the stall limit
    StalledSending,      // the server took no byte for the stall limit
    IncompleteReceived,  // fewer bytes came than the server announced
    IncompleteDelivered, // the server holds fewer bytes than were sent
    NoConfirmation,      // every byte sent, the server never confirmed
    LoginRefused,        // user name or password not accepted
    WriteRefused,        // no right to write, rename or delete there
    DiskFull,            // the server has no room for the file
    TlsUnavailable,      // TLS required, the server does not offer it
    TlsRequiredByServer, // the server takes no login in the clear, TLS is switched off here
    TlsFailed,           // the TLS handshake failed
    CertificateRejected, // the server's certificate did not pass the check
    ServerError,         // anything else the server answered with an error
};

// The Russian reason for a failure, lower case without a final stop, to follow
// "Причина: ". An empty text for Failure::None. serverCode is the error code the
// server answered with (an HTTP status or an FTP reply of 400 and above), named in the
// reason of a ServerError; any other value is ignored.
QString failureReason(Failure failure, int serverCode = 0);

} // namespace net

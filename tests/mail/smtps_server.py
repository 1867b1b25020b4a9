#!/usr/bin/python3
"""SMTP server with TLS from the first byte and AUTH LOGIN, for the mail client's tests.

Usage: smtps_server.py CERT KEY USER PASSWORD
Listens on a free port of 127.0.0.1 and prints "PORT <n>". For every message it accepts it
prints one JSON line: the envelope, the login, and the message parsed with the email package.
It runs until it is terminated.
"""

import asyncio
import base64
import email
import email.header
import email.policy
import json
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    cert, key, user, password = sys.argv[1:5]
    user = user.encode("utf-8")
    password = password.encode("utf-8")

    def over_tls(server):
        transport = server.transport
        return transport is not None and transport.get_extra_info("ssl_object") is not None

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and over_tls(server) and isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        # handled=False: aiosmtpd itself answers a refusal with "535 5.7.8 ..."
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            message = email.message_from_bytes(envelope.content, policy=email.policy.compat32)
            parts = []
            for part in message.walk():
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                parts.append({
                    "content_type": part.get_content_type(),
                    "charset": part.get_content_charset(),
                    "filename": part.get_filename(),
                    "data": base64.b64encode(payload).decode("ascii"),
                })
            print(json.dumps({
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "login": session.auth_data.login.decode("utf-8") if session.auth_data else None,
                "tls": over_tls(server),
                "to": message["To"],
                "from": message["From"],
                "subject": message["Subject"],
                "subject_decoded": str(email.header.make_header(email.header.decode_header(message["Subject"]))),
                "content_type": message.get_content_type(),
                "boundary": message.get_boundary(),
                "defects": [type(d).__name__ for d in message.defects],
                "parts": parts,
            }), flush=True)
            return "250 2.0.0 Message accepted for delivery"

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler()

    # The whole connection is TLS already, so authentication needs no STARTTLS; the
    # authenticator itself refuses a connection that is not encrypted.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")

    def factory():
        return SMTP(handler, hostname="smtp.test", auth_required=True, auth_require_tls=False,
                    authenticator=authenticator, loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0, ssl=context))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()

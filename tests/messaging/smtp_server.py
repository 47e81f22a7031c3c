#!/usr/bin/python3
"""A real SMTP server on loopback for the SMTP client tests.

Prints "PORT <n>" once it accepts connections, then one block per mail
received:
    MAIL <hex of the envelope sender>
    RCPT <hex of a recipient>        (one line per recipient)
    DATA <hex of the data, dot-stuffing removed>
    END
Each block is written and flushed before the server answers the end of the
data, so a client that has read that answer finds the block complete.
Recipients whose address begins with "refused" are refused with 550.
With --refuse-ehlo the server answers EHLO with 500 so that clients fall
back to HELO. The server stops when its standard input closes.
Exits with status 3 and prints "NOAIOSMTPD" when aiosmtpd is missing.
"""
import argparse
import socket
import sys

try:
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP
except ImportError:
    print("NOAIOSMTPD", flush=True)
    sys.exit(3)


class Recorder:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        lines = ["MAIL " + envelope.mail_from.encode("latin-1").hex()]
        lines += ["RCPT " + rcpt.encode("latin-1").hex() for rcpt in envelope.rcpt_tos]
        lines.append("DATA " + bytes(envelope.original_content).hex())
        lines.append("END")
        sys.stdout.write("\n".join(lines) + "\n")
        sys.stdout.flush()
        return "250 OK"


class RefusingEhlo(SMTP):
    async def smtp_EHLO(self, hostname):
        await self.push('500 Error: command "EHLO" not recognized')


class RefusingController(Controller):
    def factory(self):
        return RefusingEhlo(self.handler, **self.SMTP_kwargs)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--refuse-ehlo", action="store_true")
    args = parser.parse_args()
    kind = RefusingController if args.refuse_ehlo else Controller
    controller = kind(Recorder(), hostname="127.0.0.1", port=free_port())
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

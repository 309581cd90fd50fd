#!/usr/bin/env python3
"""Python's email package as an independent writer and reader of SOAP
requests with attachments (multipart/related), for the request reader's
tests.

  mime_peer.py write FOLDER CHARSET
                              reads envelope.xml (UTF-8) and attachment.bin
                              from FOLDER and writes header.txt (the header
                              lines, folded at 60 characters) and body.bin;
                              the envelope is sent in CHARSET (Python's
                              encoder, a byte-order mark first for utf-16)
                              as the second part, the one start names.
  mime_peer.py read FOLDER    parses header.txt and body.bin and prints
                              "start=..." and then one line per part:
                              type|charset|Content-ID|payload in hex, and
                              for a text part |its text decoded with its
                              charset, as UTF-8 in hex.
"""
import email.policy
import sys
from email.generator import BytesGenerator
from email.message import EmailMessage
from email.parser import BytesParser
from io import BytesIO
from pathlib import Path

POLICY = email.policy.HTTP.clone(max_line_length=60)


def write(folder, charset):
    related = EmailMessage(policy=POLICY)
    related['Content-Type'] = 'multipart/related'
    related.set_param('type', 'text/xml')
    related.set_param('start', '<envelope;1@example.nl>')
    related['SOAPAction'] = '"urn:aanleveren"'

    attachment = EmailMessage(policy=POLICY)
    attachment.set_content((folder / 'attachment.bin').read_bytes(), 'application', 'octet-stream', cte='binary')
    attachment['Content-ID'] = '<bijlage@example.nl>'

    envelope = EmailMessage(policy=POLICY)
    text = (folder / 'envelope.xml').read_text(encoding='utf-8')
    envelope.set_content(text.encode(charset), 'text', 'xml', cte='binary')
    envelope.set_param('charset', charset)
    envelope['Content-ID'] = '<envelope;1@example.nl>'

    related.attach(attachment)
    related.attach(envelope)
    out = BytesIO()
    BytesGenerator(out, policy=POLICY).flatten(related)
    header, body = out.getvalue().split(b'\r\n\r\n', 1)
    (folder / 'header.txt').write_bytes(header + b'\r\n')
    (folder / 'body.bin').write_bytes(body)


def read(folder):
    whole = (folder / 'header.txt').read_bytes() + b'\r\n' + (folder / 'body.bin').read_bytes()
    message = BytesParser(policy=email.policy.HTTP).parsebytes(whole)
    if message.defects:
        sys.exit('defects: %r' % message.defects)
    print('start=%s' % message.get_param('start'))
    for part in message.iter_parts():
        if part.defects:
            sys.exit('defects: %r' % part.defects)
        payload = part.get_payload(decode=True)
        line = '%s|%s|%s|%s' % (part.get_content_type(), part.get_content_charset(), part['Content-ID'],
                                payload.hex())
        if part.get_content_maintype() == 'text':
            line += '|' + payload.decode(part.get_content_charset()).encode('utf-8').hex()
        print(line)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(Path(sys.argv[2]), sys.argv[3])
    else:
        read(Path(sys.argv[2]))

#!/usr/bin/env python3
"""Python's email package as an independent writer and reader of SOAP
requests with attachments (multipart/related), for the request reader's
tests.

  mime_peer.py write FOLDER   reads envelope.xml (UTF-8) and attachment.bin
                              from FOLDER and writes header.txt (the header
                              lines, folded at 60 characters) and body.bin;
                              the envelope is sent in ISO-8859-1 as the
                              second part, the one start names.
  mime_peer.py read FOLDER    parses header.txt and body.bin and prints
                              "start=..." and then one line per part:
                              type|charset|Content-ID|payload in hex.
"""
import email.policy
import sys
from email.generator import BytesGenerator
from email.message import EmailMessage
from email.parser import BytesParser
from io import BytesIO
from pathlib import Path

POLICY = email.policy.HTTP.clone(max_line_length=60)


def write(folder):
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
    envelope.set_content(text.encode('iso-8859-1'), 'text', 'xml', cte='binary')
    envelope.set_param('charset', 'iso-8859-1')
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
        print('%s|%s|%s|%s' % (part.get_content_type(), part.get_content_charset(), part['Content-ID'],
                               part.get_payload(decode=True).hex()))


if __name__ == '__main__':
    {'write': write, 'read': read}[sys.argv[1]](Path(sys.argv[2]))

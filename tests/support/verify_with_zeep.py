#!/usr/bin/python3
"""Verifies WS-Security signed SOAP messages with python zeep.

Usage: verify_with_zeep.py CERT.pem MESSAGE...
Prints "OK <file>" or "FAIL <file> <reason>" per message.
"""
import sys

from lxml import etree
from zeep.wsse.signature import verify_envelope


def main():
    certificate = sys.argv[1]
    for message in sys.argv[2:]:
        try:
            envelope = etree.parse(message, etree.XMLParser(resolve_entities=False, no_network=True)).getroot()
            verify_envelope(envelope, certificate)
            print("OK", message)
        except Exception as error:  # every failure is a verdict, never a crash
            print("FAIL", message, type(error).__name__, str(error).replace("\n", " "))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Signs a SOAP envelope with python zeep's WS-Security signature.

Usage: sign_with_zeep.py signature|binary KEY.pem CERT.pem IN.xml OUT.xml
"signature" writes the certificate and its issuer and serial number in a
SecurityTokenReference; "binary" a BinarySecurityToken referenced directly.
"""
import sys

from lxml import etree
from zeep import wsse


def main():
    kind, key, certificate, source, target = sys.argv[1:6]
    envelope = etree.parse(source, etree.XMLParser(resolve_entities=False, no_network=True)).getroot()
    signer = wsse.BinarySignature(key, certificate) if kind == "binary" else wsse.Signature(key, certificate)
    envelope, _ = signer.apply(envelope, {})
    with open(target, "wb") as out:
        out.write(etree.tostring(envelope))
    return 0


if __name__ == "__main__":
    sys.exit(main())

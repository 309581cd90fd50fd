#!/usr/bin/python3
"""Prints what a signed Digipoort message says, read with lxml, one fact a
line, so that a test compares them with what the receiver expects.

Usage: digipoort_message_facts.py MESSAGE
"""
import datetime
import sys

from lxml import etree

NS = {
    "soapenv": "http://schemas.xmlsoap.org/soap/envelope/",
    "wsa": "http://www.w3.org/2005/08/addressing",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    "ds": "http://www.w3.org/2000/09/xmldsig#",
    "k": "http://logius.nl/digipoort/koppelvlakservices/1.2/",
}
WSU_ID = "{%s}Id" % NS["wsu"]


def one(root, path):
    found = root.xpath(path, namespaces=NS)
    if len(found) != 1:
        raise SystemExit("expected one %s, found %d" % (path, len(found)))
    return found[0]


def moment(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


def main():
    root = etree.parse(sys.argv[1], etree.XMLParser(resolve_entities=False, no_network=True)).getroot()
    header = "/soapenv:Envelope/soapenv:Header"
    security = one(root, header + "/wsse:Security")
    print("mustUnderstand", security.get("{%s}mustUnderstand" % NS["soapenv"]))
    for name in ("To", "Action", "MessageID"):
        element = one(root, header + "/wsa:" + name)
        print(name, element.text, "#" + element.get(WSU_ID))
    timestamp = one(security, "wsu:Timestamp")
    created = moment(one(timestamp, "wsu:Created").text)
    expires = moment(one(timestamp, "wsu:Expires").text)
    print("Timestamp", "#" + timestamp.get(WSU_ID), int((expires - created).total_seconds()))
    body = one(root, "/soapenv:Envelope/soapenv:Body")
    print("Body", "#" + body.get(WSU_ID), etree.QName(one(body, "*")).text)
    token = one(security, "wsse:BinarySecurityToken")
    print("Token", token.get("ValueType").split("#")[1], token.get("EncodingType").split("#")[1])
    reference = one(security, "ds:Signature/ds:KeyInfo/wsse:SecurityTokenReference/wsse:Reference")
    print("KeyInfo", "direct" if reference.get("URI") == "#" + token.get(WSU_ID) else "other")
    signed = one(security, "ds:Signature/ds:SignedInfo")
    print("SignatureMethod", one(signed, "ds:SignatureMethod").get("Algorithm"))
    print("CanonicalizationMethod", one(signed, "ds:CanonicalizationMethod").get("Algorithm"))
    for ref in signed.xpath("ds:Reference", namespaces=NS):
        print("Reference", ref.get("URI"), one(ref, "ds:DigestMethod").get("Algorithm"))


if __name__ == "__main__":
    main()

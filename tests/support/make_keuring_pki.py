#!/usr/bin/python3
"""Builds, with the openssl command only, the certificates the pre-flight
check is tried on: a four-layer RSA chain shaped like PKIoverheid G1, a chain
signed with RSASSA-PSS shaped like G4, look-alikes, and end certificates of
every kind the check tells apart, with their revocation lists.

    make_keuring_pki.py [--keys POOL] FOLDER BASE_URL DOWN_URL
    make_keuring_pki.py --keys POOL --keys-only

Keys come from the folder POOL when given, made there when missing: the
build makes them once (key generation is most of the cost), and every test
run signs fresh certificates with them.

FOLDER receives:
  anchors.pem          the two test roots, to trust as PKIoverheid roots
  forged-root.pem      a root with the name of the real G1 root and a key of its own
  other-root.pem       a root that has nothing to do with PKIoverheid
  www/                 what BASE_URL serves: <ca>.crl (DER) and <ca>.cer
  crl/<ca>.crl         the same lists, to import into a store
  <leaf>.pfx           the end certificate with its key and its CAs (password "test", no root)
  <leaf>.pem           the end certificate alone
  <leaf>.chain.pem     its CA certificates up to and including its root
  <leaf>.cas.pem       the CAs its PKCS#12 carries
  leaves.tsv           one line per end certificate: name, serial number (hex)

The CRL distribution points and authorityInfoAccess addresses of the
certificates point below BASE_URL; the leaf "crl-down" points its CRL below
DOWN_URL, where nothing answers.
"""
import os
import subprocess
import sys
import datetime

OPENSSL = "openssl"
PASSWORD = "test"
PSS = ["-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"]

G1_POLICY = "2.16.528.1.1003.1.2.8.6"
# Not a published policy: the tests name it in the setting PKIoverheidDienstOids.
G4_TEST_POLICY = "2.16.528.1.1003.1.2.99.1"


# Every attribute the names here use; with "preserve" they keep the request's order.
ANY_POLICY = ("[ any ]\ncountryName = optional\norganizationName = optional\norganizationIdentifier = optional\n"
              "serialNumber = optional\ncommonName = supplied\n")


def run(args, cwd=None):
    subprocess.run([OPENSSL] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def stamp(days):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=days)
    return moment.strftime("%Y%m%d%H%M%SZ")


def subject_text(parts):
    return "".join("/%s=%s" % (key, value.replace("/", "\\/")) for key, value in parts)


class Ca:
    """A CA with its own `openssl ca` database in FOLDER/ca/NAME."""

    def __init__(self, base, name, subject, issuer=None, md="sha256", pss=False, pathlen=None, bits=2048):
        self.base = base
        self.name = name
        self.pss = pss
        self.dir = os.path.join(base.folder, "ca", name)
        os.makedirs(os.path.join(self.dir, "new"))
        open(os.path.join(self.dir, "index.txt"), "w").close()
        with open(os.path.join(self.dir, "serial"), "w") as f:
            f.write(os.urandom(16).hex().upper() + "\n")
        with open(os.path.join(self.dir, "crlnumber"), "w") as f:
            f.write("01\n")
        self.key = base.new_key(name, bits)
        self.cert = os.path.join(self.dir, "ca.pem")
        with open(os.path.join(self.dir, "openssl.cnf"), "w") as f:
            f.write(
                "[ ca ]\ndefault_ca = this\n[ this ]\n"
                "dir = %s\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\nserial = $dir/serial\n"
                "crlnumber = $dir/crlnumber\ncertificate = $dir/ca.pem\nprivate_key = %s\n"
                "default_md = sha256\ndefault_days = 365\ndefault_crl_days = 7\npolicy = any\n"
                "unique_subject = no\npreserve = yes\nemail_in_dn = no\n" % (self.dir, self.key) + ANY_POLICY)
        extensions = ["basicConstraints=critical,CA:TRUE" + ("" if pathlen is None else ",pathlen:%d" % pathlen),
                      "keyUsage=critical,keyCertSign,cRLSign", "subjectKeyIdentifier=hash"]
        if issuer is None:
            self.chain = [self.cert]
            csr = base.request(name + "-ca", self.key, subject)
            base.sign(self, csr, self.cert, extensions, md, -3650, 3650, selfsign=True)
        else:
            self.chain = [self.cert] + issuer.chain
            extensions += issuer.published_by()
            csr = base.request(name + "-ca", self.key, subject)
            base.sign(issuer, csr, self.cert, extensions, md, -3000, 3000)
        # Where this CA's own issuer finds it: as DER, as most CAs publish.
        run(["x509", "-in", self.cert, "-outform", "DER", "-out", os.path.join(base.www, name + ".cer")])

    def published_by(self, crl_base=None):
        """The extensions of a certificate this CA issues that say where it publishes."""
        return ["authorityKeyIdentifier=keyid:always",
                "crlDistributionPoints=URI:%s/%s.crl" % (crl_base or self.base.url, self.name),
                "authorityInfoAccess=caIssuers;URI:%s/%s.cer" % (self.base.url, self.name)]

    def revoke(self, cert):
        run(["ca", "-config", os.path.join(self.dir, "openssl.cnf"), "-batch", "-revoke", cert,
             "-crl_reason", "keyCompromise"])

    def publish_crl(self):
        crl = os.path.join(self.base.folder, "crl", self.name + ".crl")
        run(["ca", "-config", os.path.join(self.dir, "openssl.cnf"), "-batch", "-gencrl", "-out", crl]
            + (PSS if self.pss else []))
        run(["crl", "-in", crl, "-outform", "DER", "-out", os.path.join(self.base.www, self.name + ".crl")])


class Pki:
    def __init__(self, folder, url, down_url, pool=None):
        self.pool = pool
        self.folder = folder
        self.url = url
        self.down_url = down_url
        self.www = os.path.join(folder, "www")
        for sub in ("keys", "requests", "crl", "www"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        self.leaves = []

    def new_key(self, name, bits):
        if self.pool:
            return pooled_key(self.pool, name, bits)
        key = os.path.join(self.folder, "keys", name + ".key")
        run(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits, "-out", key])
        return key

    def request(self, name, key, subject):
        csr = os.path.join(self.folder, "requests", name + ".csr")
        run(["req", "-new", "-key", key, "-subj", subject_text(subject), "-out", csr, "-utf8"])
        return csr

    def sign(self, ca, csr, out, extensions, md, start_days, end_days, selfsign=False):
        ext = csr + ".ext"
        with open(ext, "w") as f:
            f.write("[ ext ]\n" + "\n".join(extensions) + "\n")
        run(["ca", "-config", os.path.join(ca.dir, "openssl.cnf"), "-batch", "-notext", "-in", csr, "-out", out,
             "-extfile", ext, "-extensions", "ext", "-md", md, "-startdate", stamp(start_days),
             "-enddate", stamp(end_days)] + (["-selfsign"] if selfsign else []) + (PSS if ca.pss else []))

    def leaf(self, name, ca, subject, md="sha256", bits=2048, start=-1, end=365, policy=G1_POLICY,
             eku="clientAuth", ca_flag=False, crl_base=None, key_usage="digitalSignature,keyEncipherment",
             self_signed=False, issuer_published_only=False):
        key = self.new_key(name, bits)
        csr = self.request(name, key, subject)
        cert = os.path.join(self.folder, name + ".pem")
        extensions = ["basicConstraints=critical,CA:%s" % ("TRUE" if ca_flag else "FALSE"),
                      "keyUsage=critical," + key_usage, "subjectKeyIdentifier=hash"]
        if eku:
            extensions.append("extendedKeyUsage=" + eku)
        if policy:
            extensions.append("certificatePolicies=" + policy)
        if self_signed:
            signer = Ca.__new__(Ca)
            signer.dir, signer.pss = self.self_signing_ca(name, key), False
            self.sign(signer, csr, cert, extensions, md, start, end, selfsign=True)
            chain = []
        else:
            extensions += ca.published_by(crl_base)
            self.sign(ca, csr, cert, extensions, md, start, end)
            chain = ca.chain
        with open(os.path.join(self.folder, name + ".chain.pem"), "w") as out:
            for member in chain:
                out.write(open(member).read())
        # The PKCS#12 carries the CAs below the root, as suppliers hand them
        # out; or, for an issuer found only where the certificate says it is
        # published, the CAs above that issuer.
        cas = os.path.join(self.folder, name + ".cas.pem")
        below_root = chain[1:-1] if issuer_published_only else chain[:-1]
        with open(cas, "w") as out:
            for member in below_root:
                out.write(open(member).read())
        run(["pkcs12", "-export", "-inkey", key, "-in", cert, "-name", name, "-passout", "pass:" + PASSWORD,
             "-out", os.path.join(self.folder, name + ".pfx")] + (["-certfile", cas] if below_root else []))
        serial = subprocess.run([OPENSSL, "x509", "-in", cert, "-noout", "-serial"], check=True,
                                capture_output=True, text=True).stdout.strip().split("=", 1)[1]
        self.leaves.append((name, serial))
        return cert

    def self_signing_ca(self, name, key):
        folder = os.path.join(self.folder, "ca", "self-" + name)
        os.makedirs(os.path.join(folder, "new"))
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write(os.urandom(16).hex().upper() + "\n")
        with open(os.path.join(folder, "openssl.cnf"), "w") as f:
            f.write("[ ca ]\ndefault_ca = this\n[ this ]\ndir = %s\ndatabase = $dir/index.txt\n"
                    "new_certs_dir = $dir/new\nserial = $dir/serial\ncertificate = $dir/ca.pem\n"
                    "private_key = %s\ndefault_md = sha256\npolicy = any\nunique_subject = no\npreserve = yes\n"
                    % (folder, key) + ANY_POLICY)
        return folder


def pooled_key(pool, name, bits):
    key = os.path.join(pool, "%s-%d.key" % (name, bits))
    if not os.path.exists(key):
        os.makedirs(pool, exist_ok=True)
        part = "%s.%d.part" % (key, os.getpid())
        run(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits, "-out", part])
        os.replace(part, key)
    return key


def organisation(cn, oin="00000003123456780000", org_id=None):
    parts = [("C", "NL"), ("O", "Testbedrijf B.V.")]
    if org_id:
        parts.append(("organizationIdentifier", org_id))
    if oin:
        parts.append(("serialNumber", oin))
    return parts + [("CN", cn)]


def main():
    args = sys.argv[1:]
    pool = None
    if args[:1] == ["--keys"]:
        pool, args = args[1], args[2:]
    if args == ["--keys-only"]:
        # The same run without certificates' signatures would still need
        # every name: build the whole PKI in a scratch folder once.
        import tempfile
        with tempfile.TemporaryDirectory() as scratch:
            build(os.path.join(scratch, "pki"), "http://127.0.0.1:1", "http://127.0.0.1:2", pool)
        return
    folder, url, down_url = args[:3]
    build(folder, url, down_url, pool)


def build(folder, url, down_url, pool):
    pki = Pki(folder, url, down_url, pool)
    nl = [("C", "NL"), ("O", "Staat der Nederlanden")]

    # G1: root, domain CA, issuing CA of a supplier; all RSA with SHA-256.
    g1_root = Ca(pki, "g1-root", nl + [("CN", "Test PKIoverheid Private Root CA - G1")])
    g1_domain = Ca(pki, "g1-domain", nl + [("CN", "Test PKIoverheid Private Services CA - G1")], g1_root, pathlen=1)
    g1_issuing = Ca(pki, "g1-issuing", [("C", "NL"), ("O", "Test Leverancier B.V."),
                                         ("CN", "Test Leverancier PKIoverheid Private Services CA - G1")],
                    g1_domain, pathlen=0)
    # A supplier CA signed with SHA-1, and one published only through AIA.
    g1_sha1 = Ca(pki, "g1-sha1", [("C", "NL"), ("O", "Test Leverancier B.V."), ("CN", "Test Oude Leverancier CA - G1")],
                 g1_domain, md="sha1", pathlen=0)
    g1_aia = Ca(pki, "g1-aia", [("C", "NL"), ("O", "Test Leverancier B.V."), ("CN", "Test Verre Leverancier CA - G1")],
                g1_domain, pathlen=0)
    # G4: every signature RSASSA-PSS.
    g4_root = Ca(pki, "g4-root", nl + [("CN", "Test Staat der Nederlanden - G4 Root Priv G-TLS - 2024")], pss=True)
    g4_intm = Ca(pki, "g4-intm", nl + [("CN", "Test Staat der Nederlanden - G4 Intm Priv G-TLS SYS - 2024")],
                 g4_root, pss=True, pathlen=0)
    # Look-alikes: a root with the real G1 root's name, and a root of another world.
    forged_root = Ca(pki, "forged-root", nl + [("CN", "Staat der Nederlanden Private Root CA - G1")])
    forged_issuing = Ca(pki, "forged-issuing", nl + [("CN", "Staat der Nederlanden Private Services CA - G1")],
                        forged_root, pathlen=0)
    other_root = Ca(pki, "other-root", [("C", "NL"), ("O", "Ergens Anders"), ("CN", "Ergens Anders Root CA")])

    pki.leaf("good", g1_issuing, organisation("keurvink-goed.example"))
    pki.leaf("expiring", g1_issuing, organisation("keurvink-bijna.example"), end=12)
    pki.leaf("expired", g1_issuing, organisation("keurvink-verlopen.example"), start=-400, end=-10)
    pki.leaf("not-yet", g1_issuing, organisation("keurvink-straks.example"), start=20, end=400)
    pki.leaf("sha1-leaf", g1_issuing, organisation("keurvink-sha1.example"), md="sha1")
    pki.leaf("sha1-ca", g1_sha1, organisation("keurvink-sha1-ca.example"))
    pki.leaf("rsa1024", g1_issuing, organisation("keurvink-klein.example"), bits=1024)
    pki.leaf("no-oin", g1_issuing, organisation("keurvink-zonder-oin.example", oin=None))
    pki.leaf("test-oin", g1_issuing, organisation("keurvink-test-oin.example", oin="00000099123456780000"))
    pki.leaf("org-id", g1_issuing, organisation("keurvink-kvk.example", oin=None, org_id="NTRNL-12345678"))
    pki.leaf("no-policy", g1_issuing, organisation("keurvink-geen-beleid.example"), policy=None)
    pki.leaf("wrong-eku", g1_issuing, organisation("keurvink-server.example"), eku="serverAuth")
    pki.leaf("ca-leaf", g1_issuing, organisation("keurvink-ca.example"), ca_flag=True,
             key_usage="digitalSignature,keyCertSign")
    pki.leaf("revoked", g1_issuing, organisation("keurvink-ingetrokken.example"))
    pki.leaf("crl-down", g1_issuing, organisation("keurvink-crl-weg.example"), crl_base=down_url)
    pki.leaf("no-key", g1_issuing, organisation("keurvink-zonder-sleutel.example"))
    pki.leaf("aia-only", g1_aia, organisation("keurvink-aia.example"), issuer_published_only=True)
    pki.leaf("self-signed", None, organisation("keurvink-goed.example"), self_signed=True)
    pki.leaf("forged", forged_issuing, organisation("keurvink-vervalst.example"))
    pki.leaf("other", other_root, organisation("keurvink-elders.example"))
    pki.leaf("g4-good", g4_intm, organisation("keurvink-g4.example", org_id="NTRNL-12345678"),
             policy=G4_TEST_POLICY)

    g1_issuing.revoke(os.path.join(folder, "revoked.pem"))
    for ca in (g1_root, g1_domain, g1_issuing, g1_sha1, g1_aia, g4_root, g4_intm):
        ca.publish_crl()

    with open(os.path.join(folder, "anchors.pem"), "w") as out:
        out.write(open(g1_root.cert).read() + open(g4_root.cert).read())
    for name, ca in (("forged-root", forged_root), ("other-root", other_root)):
        with open(os.path.join(folder, name + ".pem"), "w") as out:
            out.write(open(ca.cert).read())
    with open(os.path.join(folder, "leaves.tsv"), "w") as out:
        for name, serial in pki.leaves:
            out.write("%s\t%s\n" % (name, serial))


if __name__ == "__main__":
    main()

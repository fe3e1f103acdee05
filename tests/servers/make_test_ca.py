#!/usr/bin/python3
"""Makes a throw-away certificate authority and server certificates for the HTTPS tests.

Usage: make_test_ca.py OUTDIR
Writes into OUTDIR (PEM files; every key is unencrypted):
  ca.pem                      the test CA (point SSL_CERT_FILE at it)
  good.pem / good.key         127.0.0.1 and localhost, valid now, signed by the CA
  expired.pem / expired.key   the same names, expired yesterday
  wrongname.pem / wrongname.key  valid now, but only for wrong.name.invalid
  rogue.pem / rogue.key       127.0.0.1 and localhost, valid, signed by another CA nobody trusts
Prints "DONE" at the end.
"""

import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

NOW = datetime.datetime.now(datetime.timezone.utc)
DAY = datetime.timedelta(days=1)


def new_key():
    return ec.generate_private_key(ec.SECP256R1())


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def make_ca(common_name):
    key = new_key()
    cert = (x509.CertificateBuilder()
            .subject_name(name(common_name)).issuer_name(name(common_name))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(NOW - DAY).not_valid_after(NOW + 30 * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                         crl_sign=True, content_commitment=False,
                                         key_encipherment=False, data_encipherment=False,
                                         key_agreement=False, encipher_only=False,
                                         decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                           critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def make_server(ca_key, ca_cert, names, not_before, not_after):
    key = new_key()
    alt = [x509.IPAddress(ipaddress.ip_address(n)) if n[0].isdigit() else x509.DNSName(n)
           for n in names]
    cert = (x509.CertificateBuilder()
            .subject_name(name(names[0])).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(not_before).not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def write(outdir, stem, key, cert):
    with open(os.path.join(outdir, stem + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(os.path.join(outdir, stem + ".key"), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    ca_key, ca_cert = make_ca("Qordal Test CA")
    write(outdir, "ca", None, ca_cert)
    local = ["127.0.0.1", "localhost"]
    write(outdir, "good", *make_server(ca_key, ca_cert, local, NOW - DAY, NOW + 30 * DAY))
    write(outdir, "expired",
          *make_server(ca_key, ca_cert, local, NOW - 30 * DAY, NOW - DAY))
    write(outdir, "wrongname", *make_server(ca_key, ca_cert, ["wrong.name.invalid"],
                                            NOW - DAY, NOW + 30 * DAY))
    rogue_key, rogue_ca = make_ca("Untrusted CA")
    write(outdir, "rogue", *make_server(rogue_key, rogue_ca, local, NOW - DAY, NOW + 30 * DAY))
    print("DONE", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

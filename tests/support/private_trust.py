"""A trust store and a hosts file that only one program run sees.

The tests make a throw-away certificate authority with openssl, sign the
certificates of their loopback servers with it, and run the client in a
mount namespace of its own (unshare -m, root only) in which /etc/ssl/certs
holds just that authority and /etc/hosts names the test hosts. The machine's
own trust store and hosts file stay as they are, and no other process
learns to trust the authority.

Used by the web request scenario runner (web/tests/run_cases.py) and by the
fake store's sandbox (tests/e2e/sandbox.py).
"""

import os
import shutil
import subprocess

# Mounts the hosts file ($1) and the trust store ($2), then runs the rest.
_MOUNT_AND_RUN = (
    'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/ssl/certs && '
    'shift 2 && exec "$@"'
)


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(directory, name):
    """A certificate authority: `name`.crt and `name`.key in `directory`."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-keyout", name + ".key", "-out", name + ".crt",
             "-subj", "/CN=Orlecta test authority " + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             cwd=directory)


def make_server_certificate(directory, name, authority, host):
    """A server certificate for `host` signed by the authority `authority`:
    `name`.crt and `name`.key in `directory`."""
    with open(os.path.join(directory, name + ".ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  f"subjectAltName=DNS:{host}\n")
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
             "-out", name + ".csr", "-subj", "/CN=" + host, cwd=directory)
    _openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + ".crt",
             "-CAkey", authority + ".key", "-CAcreateserial", "-days", "2",
             "-out", name + ".crt", "-extfile", name + ".ext", cwd=directory)


def make_trust_store(directory, authority):
    """A folder `certs` in `directory` that stands in for /etc/ssl/certs and
    trusts only `authority`: as the bundle OpenSSL and GnuTLS read, and under
    its subject hash for those that look certificates up by it. Returns its
    path."""
    certs = os.path.join(directory, "certs")
    os.makedirs(certs, exist_ok=True)
    source = os.path.join(directory, authority + ".crt")
    shutil.copy(source, os.path.join(certs, "ca-certificates.crt"))
    subject_hash = subprocess.run(
        ["openssl", "x509", "-hash", "-noout", "-in", source],
        check=True, capture_output=True, text=True).stdout.strip()
    shutil.copy(source, os.path.join(certs, subject_hash + ".0"))
    return certs


def write_hosts(path, names):
    """A hosts file at `path`: localhost, and each host name in `names` (a
    dict) at its address."""
    with open(path, "w") as hosts:
        hosts.write("127.0.0.1\tlocalhost\n")
        for name, address in names.items():
            hosts.write(f"{address}\t{name}\n")


def with_private_mounts(hosts, certs, argv):
    """`argv` wrapped to run in a mount namespace of its own, with the hosts
    file `hosts` and the trust store folder `certs` in place of the
    machine's."""
    return ["unshare", "-m", "--propagation", "private", "sh", "-c",
            _MOUNT_AND_RUN, "sh", hosts, certs, *argv]

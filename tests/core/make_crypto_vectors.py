#!/usr/bin/env python3
"""Computes the stored-password cipher vectors without the program's code.

RC4 keyed with the SHA-512 digest of the passphrase, over the Windows-1252 bytes of the
text, written as Base64. The RC4 below is checked first against the `openssl` command
line (legacy provider, 128-bit key) and the SHA-512 against `openssl dgst`, so the vectors
rest on OpenSSL and Python's hashlib/base64.

    python3 tests/core/make_crypto_vectors.py > tests/core/data/crypto_vectors.json
"""
import base64
import hashlib
import json
import subprocess
import sys

PASSPHRASE = "Tarsiloben739102846350"

PLAIN_TEXTS = [
    "a",
    "ab",
    "abc",
    "PALDROVINUKAS",
    "senha123",
    "Proxy@2024!",
    "   ",
    " espaços nas pontas ",
    "Ação çédula €uro “aspas” — São Paulo",
    "ÁÉÍÓÚáéíóúâêôãõçÇüÜñ",
    "0123456789" * 12,
]


def rc4(key: bytes, data: bytes) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def check_against_openssl() -> None:
    key = bytes(range(1, 17))
    data = "Verificação do RC4 contra o OpenSSL".encode("cp1252")
    openssl = subprocess.run(
        ["openssl", "enc", "-rc4", "-K", key.hex(), "-nosalt", "-provider", "legacy", "-provider", "default"],
        input=data, capture_output=True, check=True).stdout
    if openssl != rc4(key, data):
        sys.exit("RC4 differs from openssl enc -rc4")
    digest = subprocess.run(["openssl", "dgst", "-sha512", "-binary"], input=PASSPHRASE.encode("cp1252"),
                            capture_output=True, check=True).stdout
    if digest != hashlib.sha512(PASSPHRASE.encode("cp1252")).digest():
        sys.exit("SHA-512 differs from openssl dgst")


def main() -> None:
    check_against_openssl()
    key = hashlib.sha512(PASSPHRASE.encode("cp1252")).digest()
    vectors = []
    for text in PLAIN_TEXTS:
        if text.strip() == "":
            cipher = text  # blank texts pass unchanged
        else:
            cipher = base64.b64encode(rc4(key, text.encode("cp1252"))).decode("ascii")
        vectors.append({"plain": text, "cipher": cipher})
    json.dump({"passphrase": PASSPHRASE, "vectors": vectors}, sys.stdout, ensure_ascii=False, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()

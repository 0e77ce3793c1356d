#!/usr/bin/python3
"""Known-answer vectors for the object-encryption tests, made without the
program's code: the openssl command line and python3-cryptography.

Every argument and every answer is hex, so any bytes pass.

  crypt_vectors.py keyhash <salt number, 8 hex digits> <key> be|le
      "%08x" of the salt number and the MD5 of its four bytes (big- or
      little-endian) followed by the key
  crypt_vectors.py enc rc4|aes-256-ctr <password> <iv or -> <data>
      `openssl enc` of data with the key it derives from the password
      (EVP_BytesToKey, MD5, no salt, one round) and, for counter mode, the
      given initialisation vector
  crypt_vectors.py aesctr <password> <counter block> <data>
      AES-256-CTR of data through python3-cryptography; the key is the
      first 32 bytes of EVP_BytesToKey(MD5) written out here
  crypt_vectors.py aescbc enc|dec <password> <iv> <data>
      AES-256-CBC without padding through python3-cryptography, key as above
  crypt_vectors.py advname <password> <iv> <name>
      the name field of an advanced disk's entry object: the name padded
      with zero bytes to a multiple of 16, AES-256-CBC as above, Base64
      with "[" and "]" for 62 and 63 and "_" as padding (answered as hex
      of that text)
  crypt_vectors.py md5 <data>
      the MD5 of data (its 16 bytes)
"""

import base64
import hashlib
import os
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def bytes_to_key(password, length):
    """EVP_BytesToKey with MD5, no salt and one round."""
    out = b""
    block = b""
    while len(out) < length:
        block = hashlib.md5(block + password).digest()
        out += block
    return out[:length]


def openssl_enc(cipher, password, iv, data):
    with tempfile.TemporaryDirectory() as folder:
        password_file = os.path.join(folder, "password")
        with open(password_file, "wb") as f:
            f.write(password)
        command = ["openssl", "enc", "-" + cipher, "-nosalt", "-md", "md5", "-pass", "file:" + password_file]
        if iv != "-":
            command += ["-iv", iv]
        if cipher == "rc4":
            command += ["-provider", "legacy", "-provider", "default"]
        return subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout


def main(argv):
    args = argv[1:]
    if len(args) == 4 and args[0] == "keyhash":
        number = int(args[1], 16)
        order = "big" if args[3] == "be" else "little"
        digest = hashlib.md5(number.to_bytes(4, order) + bytes.fromhex(args[2])).hexdigest()
        print(("%08x" % number + digest).encode().hex())
    elif len(args) == 5 and args[0] == "enc":
        print(openssl_enc(args[1], bytes.fromhex(args[2]), args[3], bytes.fromhex(args[4])).hex())
    elif len(args) == 4 and args[0] == "aesctr":
        key = bytes_to_key(bytes.fromhex(args[1]), 32)
        encryptor = Cipher(algorithms.AES(key), modes.CTR(bytes.fromhex(args[2]))).encryptor()
        print((encryptor.update(bytes.fromhex(args[3])) + encryptor.finalize()).hex())
    elif len(args) == 5 and args[0] == "aescbc":
        key = bytes_to_key(bytes.fromhex(args[2]), 32)
        cipher = Cipher(algorithms.AES(key), modes.CBC(bytes.fromhex(args[3])))
        worker = cipher.encryptor() if args[1] == "enc" else cipher.decryptor()
        print((worker.update(bytes.fromhex(args[4])) + worker.finalize()).hex())
    elif len(args) == 4 and args[0] == "advname":
        key = bytes_to_key(bytes.fromhex(args[1]), 32)
        name = bytes.fromhex(args[3])
        if len(name) % 16:
            name += b"\0" * (16 - len(name) % 16)
        encryptor = Cipher(algorithms.AES(key), modes.CBC(bytes.fromhex(args[2]))).encryptor()
        cipher = encryptor.update(name) + encryptor.finalize()
        print(base64.b64encode(cipher, altchars=b"[]").replace(b"=", b"_").hex())
    elif len(args) == 2 and args[0] == "md5":
        print(hashlib.md5(bytes.fromhex(args[1])).hexdigest())
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

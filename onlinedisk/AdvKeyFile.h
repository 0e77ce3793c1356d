// AdvKeyFile: the content of "0.key", the key file of an advanced online disk.
//
// The key file lies beside the disk's root object "0.dir" and holds the
// disk's master key, which never changes once made, the keys that may have
// encrypted older objects, and two switches. KeyFileManager stores it,
// encrypted under the disk's password unless the password is empty. Other
// installations read the same file, so its form is fixed:
//
//   <keyfile><encryptnewfiles>1</encryptnewfiles><encryptfilenames>0</encryptfilenames>
//   <encryptionkey>...</encryptionkey><decryptionkeys><value>...</value>...</decryptionkeys></keyfile>
//
// without declaration or white space. Texts are XML-encoded. A decryption key
// that is not valid UTF-8 is written as "BASE64:" and its standard Base64, so
// any bytes survive; so is a key that itself begins with "BASE64:", which a
// reader would otherwise decode.
//
// Not thread-safe: an object belongs to the call that made it.
#pragma once

#include "core/CStr.h"
#include "core/ZorvikStringArray.h"

class AdvKeyFile {
 public:
  // An empty key file for ParseFromXML: encrypt new files, plain file names.
  AdvKeyFile() = default;
  // A new key file with a freshly generated master key: encrypt new files,
  // the given file-name switch, and the decryption keys firstKey (skipped
  // when null or empty) followed by copies of furtherKeys (may be null).
  // Throws 88 "xRandomKeyGenerationFailed".
  AdvKeyFile(const char* firstKey, ZorvikStringArray* furtherKeys, bool encryptFileNames);
  virtual ~AdvKeyFile() = default;
  AdvKeyFile(const AdvKeyFile&) = delete;
  AdvKeyFile& operator=(const AdvKeyFile&) = delete;

  // A new master key: 32 bytes of RAND_bytes in Base64 (44 characters).
  // Throws 88 "xRandomKeyGenerationFailed" when the generator fails 100
  // times in a row.
  static CStr GenerateEncryptionKey();

  // The file's text (form above); empty decryption keys are left out.
  CStr WriteXML();
  // Fills the object from a key file's text (a repaired copy when it is not
  // valid UTF-8): the switches when their elements are present (true exactly
  // for the number 1), the master key, and every non-empty text among the
  // children of "decryptionkeys" appended as a key. Throws 10
  // "xXMLParseFailed", "Invalid key file: %s" with the parser's message.
  void ParseFromXML(const char* text);

  // True when a decryption key has exactly the bytes of key.
  bool HasDecryptionKey(const CStr& key);

  CStr encryptionKey;            // the disk's master key
  bool encryptNewFiles = true;   // false: new files are stored in the clear
  bool encryptFileNames = false; // directory entries carry encrypted names
  ZorvikStringArray decryptionKeys;
};

#include "service/LocalEndpointToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"

CStr MakeLocalEndpointToken() {
  char hex[kLocalEndpointTokenLength + 1];
  RandomHexString(hex, kLocalEndpointTokenLength);
  return CStr(hex);
}

CStr LocalEndpointTokenPath(const CStr& folder) { return JoinPath(folder, kLocalEndpointTokenFileName, true); }

void WriteLocalEndpointToken(const CStr& folder, const CStr& token) {
  WriteFileAtomically(LocalEndpointTokenPath(folder), token.c_str(), token.Length(), kSecretFileMode);
}

CStr ReadLocalEndpointToken(const CStr& folder) {
  const CStr path = LocalEndpointTokenPath(folder);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CStr();
  struct stat info;
  char text[kLocalEndpointTokenLength + 1];
  ssize_t n = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == kLocalEndpointTokenLength) {
    n = read(fd, text, sizeof text);
  }
  close(fd);
  if (n != kLocalEndpointTokenLength) return CStr();
  for (ssize_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return CStr();
  }
  return CStr(text, static_cast<size_t>(n), 0);
}

#include "core/platform/ZorvikBackupStream.h"

#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

constexpr size_t kMaxOtherStreamNameSize = 1024;
constexpr size_t kMaxHeldAttributeBytes = 16 * 1024 * 1024;
// Lists and values can grow between the size query and the read.
constexpr int kAttributeReadTries = 4;
constexpr char kNamespaceDot = '.';
constexpr std::string_view kSecurityNamespaces[] = {"security.", "system."};

void PutLE(unsigned char* bytes, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetLE(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool IsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// Reads something whose size can change between asking and reading: query(nullptr, 0)
// gives the size, query(buffer, size) the bytes. 0 or an errno value.
template <class Query>
int ReadSized(Query query, std::string& out) {
  for (int attempt = 0; attempt < kAttributeReadTries; ++attempt) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<size_t>(size));
    const ssize_t got = query(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// A namespace, a dot and a name; no NUL; at most XATTR_NAME_MAX bytes.
bool IsValidAttributeName(const std::string& name) {
  const size_t dot = name.find(kNamespaceDot);
  return !name.empty() && name.size() <= XATTR_NAME_MAX && name.find('\0') == std::string::npos &&
         dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

bool IsSecurityAttribute(const std::string& name) {
  return std::any_of(std::begin(kSecurityNamespaces), std::end(kSecurityNamespaces),
                     [&name](std::string_view space) { return std::string_view(name).starts_with(space); });
}

}  // namespace

void EncodeBackupStreamId(const BackupStreamId& id, unsigned char* bytes) {
  PutLE(bytes, id.id, 4);
  PutLE(bytes + 4, id.attributes, 4);
  PutLE(bytes + 8, id.size, 8);
  PutLE(bytes + 16, id.nameSize, 4);
}

BackupStreamId DecodeBackupStreamId(const unsigned char* bytes) {
  BackupStreamId id;
  id.id = static_cast<uint32_t>(GetLE(bytes, 4));
  id.attributes = static_cast<uint32_t>(GetLE(bytes + 4, 4));
  id.size = GetLE(bytes + 8, 8);
  id.nameSize = static_cast<uint32_t>(GetLE(bytes + 16, 4));
  return id;
}

// --- reader ------------------------------------------------------------------------

int ZorvikBackupStreamReader::Collect() {
  struct stat st;
  if (fstat(file_, &st) != 0) return errno;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    Stream data;
    data.size = static_cast<uint64_t>(st.st_size);
    data.fromFile = true;
    streams_.push_back(std::move(data));
  }
  const int err = CollectAttributes();
  for (Stream& stream : streams_) {
    BackupStreamId id;
    id.id = stream.fromFile ? kBackupStreamData : kBackupStreamExtendedAttribute;
    id.size = stream.size;
    id.nameSize = static_cast<uint32_t>(stream.head.size());
    unsigned char bytes[kBackupStreamIdSize];
    EncodeBackupStreamId(id, bytes);
    stream.head.insert(0, reinterpret_cast<const char*>(bytes), kBackupStreamIdSize);
  }
  return err;
}

// Appends one stream per attribute, its name held in head until the
// identifier is put in front of it.
int ZorvikBackupStreamReader::CollectAttributes() {
  std::string names;
  const int listed = ReadSized([this](char* out, size_t size) { return flistxattr(file_, out, size); }, names);
  if (IsUnsupported(listed)) return 0;
  if (listed != 0) return listed;
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    Stream stream;
    const int read = ReadSized(
        [this, &name](char* out, size_t size) { return fgetxattr(file_, name.c_str(), out, size); }, stream.data);
    if (read == ENODATA) continue;  // removed since it was listed
    if (read != 0) return read;
    stream.head = name;
    stream.size = stream.data.size();
    streams_.push_back(std::move(stream));
  }
  return 0;
}

int ZorvikBackupStreamReader::Read(void* buffer, size_t capacity, size_t* bytesRead) {
  *bytesRead = 0;
  if (!collected_) {
    collected_ = true;
    if (const int err = Collect(); err != 0) {
      streams_.clear();
      return err;
    }
  }
  if (current_ >= streams_.size() || capacity == 0) return 0;
  const Stream& stream = streams_[current_];
  auto* out = static_cast<char*>(buffer);
  if (offset_ < stream.head.size()) {
    const size_t n = std::min<size_t>(capacity, stream.head.size() - offset_);
    std::memcpy(out, stream.head.data() + offset_, n);
    *bytesRead = n;
  } else {
    const uint64_t at = offset_ - stream.head.size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, stream.size - at));
    if (!stream.fromFile) {
      std::memcpy(out, stream.data.data() + at, n);
      *bytesRead = n;
    } else {
      ssize_t got;
      do {
        got = pread(file_, out, n, static_cast<off_t>(at));
      } while (got < 0 && errno == EINTR);
      if (got < 0) return errno;
      if (got == 0) return EIO;  // the file shrank while it was read
      *bytesRead = static_cast<size_t>(got);
    }
  }
  offset_ += *bytesRead;
  if (offset_ == StreamTotal()) {
    ++current_;
    offset_ = 0;
  }
  return 0;
}

int ZorvikBackupStreamReader::Seek(uint64_t distance, uint64_t* moved) {
  *moved = 0;
  if (!collected_ || current_ >= streams_.size()) return 0;
  *moved = std::min(distance, StreamTotal() - offset_);
  offset_ += *moved;
  if (offset_ == StreamTotal()) {
    ++current_;
    offset_ = 0;
  }
  return 0;
}

// --- writer ------------------------------------------------------------------------

int ZorvikBackupStreamWriter::StartStream() {
  stream_ = DecodeBackupStreamId(idBytes_);
  name_.clear();
  value_.clear();
  dataLeft_ = stream_.size;
  inStream_ = true;
  switch (stream_.id) {
    case kBackupStreamData: {
      if (isFolder_ < 0) {
        struct stat st;
        if (fstat(file_, &st) != 0) return errno;
        isFolder_ = S_ISDIR(st.st_mode) ? 1 : 0;
      }
      return isFolder_ == 1 ? kInvalidStreamData : 0;
    }
    case kBackupStreamExtendedAttribute:
      return stream_.nameSize > XATTR_NAME_MAX || stream_.size > XATTR_SIZE_MAX ? kInvalidStreamData : 0;
    default: return stream_.nameSize > kMaxOtherStreamNameSize ? kInvalidStreamData : 0;
  }
}

int ZorvikBackupStreamWriter::TakeData(const unsigned char* data, size_t length) {
  if (stream_.id == kBackupStreamExtendedAttribute) {
    value_.append(reinterpret_cast<const char*>(data), length);
  } else if (stream_.id == kBackupStreamData && !WriteAll(file_, data, length)) {
    return errno;
  }
  return 0;
}

int ZorvikBackupStreamWriter::EndStream(bool processSecurity) {
  inStream_ = false;
  idFill_ = 0;
  if (stream_.id != kBackupStreamExtendedAttribute) return 0;
  if (!IsValidAttributeName(name_)) return kInvalidStreamData;
  if (!processSecurity && IsSecurityAttribute(name_)) return 0;
  heldBytes_ += name_.size() + value_.size();
  if (heldBytes_ > kMaxHeldAttributeBytes) return kInvalidStreamData;
  attributes_.emplace_back(std::move(name_), std::move(value_));
  return 0;
}

int ZorvikBackupStreamWriter::Write(const void* data, size_t length, bool processSecurity, size_t* written) {
  *written = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t left = length;
  while (left > 0) {
    size_t take;
    int err = 0;
    if (!inStream_) {
      take = std::min(kBackupStreamIdSize - idFill_, left);
      std::memcpy(idBytes_ + idFill_, bytes, take);
      idFill_ += take;
      if (idFill_ == kBackupStreamIdSize) err = StartStream();
    } else if (name_.size() < stream_.nameSize) {
      take = std::min<size_t>(stream_.nameSize - name_.size(), left);
      name_.append(reinterpret_cast<const char*>(bytes), take);
    } else {
      take = static_cast<size_t>(std::min<uint64_t>(dataLeft_, left));
      err = TakeData(bytes, take);
      dataLeft_ -= take;
    }
    if (err != 0) return err;
    bytes += take;
    left -= take;
    if (inStream_ && name_.size() == stream_.nameSize && dataLeft_ == 0) {
      if (const int ended = EndStream(processSecurity); ended != 0) return ended;
    }
  }
  *written = length;
  return 0;
}

void ZorvikBackupStreamWriter::Finish() {
  for (const auto& [name, value] : attributes_) {
    if (fsetxattr(file_, name.c_str(), value.data(), value.size(), 0) != 0) {
      const int err = errno;
      ZTRACE(5, "Restore: extended attribute %s not set (%d)", name.c_str(), err);
    }
  }
  attributes_.clear();
  heldBytes_ = 0;
}

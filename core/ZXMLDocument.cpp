// ZXMLDocument: parsing with Expat, element creation, paths and the
// document text. The element operations are in ZXMLElement.cpp.
#include "core/ZXMLDocument.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/ZVException.h"
#include "core/ZorvikMemoryBudget.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr char kEscapedRef[] = "&amp;#x";
constexpr size_t kEscapedRefLength = sizeof kEscapedRef - 1;
// Most hex digits a reference we read may have; longer ones name no
// character and are left alone.
constexpr int kMaxRefDigits = 8;
// Longest path segment FindElement accepts.
constexpr size_t kMaxSegment = 1024;
// Largest length handed to Expat in one call.
constexpr uint64_t kMaxFeed = uint64_t{1} << 30;

// The parser's memory, drawn from the document's share: each block carries
// the share it was drawn from and its size, so that whoever frees it gives
// it back. The document whose parser is at work on this thread (its share
// and its out-of-memory flag), while it is.
struct CountedBlock {
  ZorvikMemoryShare* share;
  size_t size;
};
// The data after the header keeps malloc's alignment.
static_assert(sizeof(CountedBlock) % alignof(std::max_align_t) == 0);
thread_local ZorvikMemoryShare* parserShare = nullptr;
thread_local bool* parserOutOfMemory = nullptr;

// Sets the thread's parser owner for its life.
struct ParserOwner {
  ParserOwner(ZorvikMemoryShare* share, bool* outOfMemory)
      : share_(parserShare), outOfMemory_(parserOutOfMemory) {
    parserShare = share;
    parserOutOfMemory = outOfMemory;
  }
  ~ParserOwner() {
    parserShare = share_;
    parserOutOfMemory = outOfMemory_;
  }
  ParserOwner(const ParserOwner&) = delete;
  ParserOwner& operator=(const ParserOwner&) = delete;
  ZorvikMemoryShare* share_;
  bool* outOfMemory_;
};

bool DrawForParser(ZorvikMemoryShare* share, size_t bytes) {
  if (share == nullptr || share->Take(static_cast<int64_t>(bytes))) return true;
  if (parserOutOfMemory != nullptr) *parserOutOfMemory = true;
  return false;
}

void* CountedMalloc(size_t size) {
  ZorvikMemoryShare* share = parserShare;
  if (!DrawForParser(share, size + sizeof(CountedBlock))) return nullptr;
  auto* block = static_cast<CountedBlock*>(std::malloc(size + sizeof(CountedBlock)));
  if (block == nullptr) {
    if (share != nullptr) share->Give(static_cast<int64_t>(size + sizeof(CountedBlock)));
    return nullptr;
  }
  *block = CountedBlock{share, size};
  return block + 1;
}

void CountedFree(void* data) {
  if (data == nullptr) return;
  CountedBlock* block = static_cast<CountedBlock*>(data) - 1;
  if (block->share != nullptr) block->share->Give(static_cast<int64_t>(block->size + sizeof(CountedBlock)));
  std::free(block);
}

void* CountedRealloc(void* data, size_t size) {
  if (data == nullptr) return CountedMalloc(size);
  CountedBlock* block = static_cast<CountedBlock*>(data) - 1;
  ZorvikMemoryShare* share = block->share;
  const size_t before = block->size;
  if (size > before && !DrawForParser(share, size - before)) return nullptr;
  auto* moved = static_cast<CountedBlock*>(std::realloc(block, size + sizeof(CountedBlock)));
  if (moved == nullptr) {
    if (share != nullptr && size > before) share->Give(static_cast<int64_t>(size - before));
    return nullptr;
  }
  if (share != nullptr && size < before) share->Give(static_cast<int64_t>(before - size));
  moved->size = size;
  return moved + 1;
}

const XML_Memory_Handling_Suite kCountedMemory = {CountedMalloc, CountedRealloc, CountedFree};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "hex digits;" at p (what follows "&#x"); the value and the first
// byte after the ';', or null when p does not hold a reference.
const char* ReadHexRef(const char* p, uint32_t* value) {
  uint32_t v = 0;
  int digits = 0;
  for (int d; (d = HexDigit(*p)) >= 0; ++p) {
    if (++digits > kMaxRefDigits) return nullptr;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (digits == 0 || *p != ';') return nullptr;
  *value = v;
  return p + 1;
}

// A character XML 1.0 allows in a document.
bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A control character XMLEncode escapes twice because XML refuses it.
bool IsEscapedControl(uint32_t c) { return c >= 0x1 && c < 0x20 && !IsXmlChar(c); }

// The text repair of Parse: true when the text holds "&amp;#x" references
// to control characters XML refuses, as XMLEncode writes them. The parser
// delivers each as the literal text "&#x..;", which the handlers then turn
// into the byte. Escaped references to other characters are left as they
// are: XMLEncode never writes them, so they stand for their literal text
// (a fault string's own "&#xA;", encoded once more, must stay a reference).
bool HasEscapedControlRefs(const char* text) {
  for (const char* hit = std::strstr(text, kEscapedRef); hit != nullptr;
       hit = std::strstr(hit + kEscapedRefLength, kEscapedRef)) {
    uint32_t value = 0;
    if (ReadHexRef(hit + kEscapedRefLength, &value) != nullptr && IsEscapedControl(value)) return true;
  }
  return false;
}

// Turns every "&#x..;" naming a refused control character into that byte, in
// place; returns the new length.
int32_t RestoreControlChars(char* text, int32_t length) {
  char* end = text + length;
  char* hit = static_cast<char*>(std::memchr(text, '&', static_cast<size_t>(length)));
  if (hit == nullptr) return length;
  char* out = hit;
  const char* in = hit;
  while (in < end) {
    uint32_t value = 0;
    const char* after = nullptr;
    if (in[0] == '&' && end - in > 3 && in[1] == '#' && in[2] == 'x') after = ReadHexRef(in + 3, &value);
    if (after != nullptr && after <= end && IsEscapedControl(value)) {
      *out++ = static_cast<char>(value);
      in = after;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
  return static_cast<int32_t>(out - text);
}

}  // namespace

// --- string pool -------------------------------------------------------------------

ZXMLStringPool::ZXMLStringPool(ZorvikArena& arena)
    : arena_(arena), entries_(HashString, CompareString), cells_(kFirstBlockCells) {}

const char* ZXMLStringPool::Intern(const char* name, uint32_t* length) {
  if (name == nullptr) name = "";
  if (_StringDupeEntry* found = entries_.Find(name)) {
    *length = found->length;
    return found->string;
  }
  const size_t n = std::strlen(name);
  if (n >= INT32_MAX) return nullptr;
  const char* copy = arena_.AddString(name);
  if (copy == nullptr) return nullptr;
  _StringDupeEntry* entry = cells_.Alloc();
  entry->string = copy;
  entry->length = static_cast<uint32_t>(n);
  entries_.Add(entry);
  *length = entry->length;
  return copy;
}

// --- life --------------------------------------------------------------------------

ZXMLDocument::ZXMLDocument() : arena_(kArenaBlockSize), pool_(arena_) { arena_.SetLimit(kDefaultMemoryLimit); }

ZXMLDocument::~ZXMLDocument() { FreeParser(); }

void ZXMLDocument::SetMemoryShare(ZorvikMemoryShare* share) {
  ZV_ASSERT(parser_ == nullptr);
  share_ = share;
  arena_.SetShare(share);
}

void ZXMLDocument::CreateParser(bool namespaces) {
  // With a NUL separator, a namespaced name is the URI directly followed by
  // the local name.
  static const XML_Char kSeparator[2] = {'\0', '\0'};
  if (share_ == nullptr) {
    parser_ = namespaces ? XML_ParserCreateNS(nullptr, '\0') : XML_ParserCreate(nullptr);
    return;
  }
  const ParserOwner owner(share_, &outOfMemory_);
  parser_ = XML_ParserCreate_MM(nullptr, &kCountedMemory, namespaces ? kSeparator : nullptr);
}

void ZXMLDocument::FreeParser() {
  if (parser_ != nullptr) {
    XML_ParserFree(parser_);
    parser_ = nullptr;
  }
}

void ZXMLDocument::Reset() {
  FreeParser();
  root_ = nullptr;
  current_ = nullptr;
  depth_ = 0;
  restoreControlChars_ = false;
  outOfMemory_ = false;
  chunk_ = nullptr;
  chunkRoom_ = 0;
  chunkFill_ = 0;
  fed_ = 0;
  lastFeedBytes_ = 0;
  growingText_ = nullptr;
  growingChunk_ = nullptr;
}

// --- parsing -----------------------------------------------------------------------

bool ZXMLDocument::BeginParse(bool namespaces) {
  Reset();
  lastError_ = 0;
  CreateParser(namespaces);
  if (parser_ == nullptr) {
    lastError_ = XML_ERROR_NO_MEMORY;
    return false;
  }
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, StartElementHandler, EndElementHandler);
  XML_SetCharacterDataHandler(parser_, CharacterDataHandler);
  return true;
}

int ZXMLDocument::Feed(const char* data, uint64_t length, bool isFinal) {
  const ParserOwner owner(share_, &outOfMemory_);
  int status = XML_STATUS_OK;
  while (length > kMaxFeed && status == XML_STATUS_OK) {
    status = XML_Parse(parser_, data, static_cast<int>(kMaxFeed), XML_FALSE);
    data += kMaxFeed;
    length -= kMaxFeed;
  }
  if (status == XML_STATUS_OK) status = XML_Parse(parser_, data, static_cast<int>(length), isFinal ? XML_TRUE : XML_FALSE);
  lastError_ = status == XML_STATUS_OK ? 0 : static_cast<int>(XML_GetErrorCode(parser_));
  return status;
}

int ZXMLDocument::ParsePiece(const char* piece, bool isFinal) {
  if (parser_ == nullptr) {
    if (lastError_ == 0) lastError_ = XML_ERROR_FINISHED;
    return XML_STATUS_ERROR;
  }
  const int status = Feed(piece != nullptr ? piece : "", piece != nullptr ? std::strlen(piece) : 0, isFinal);
  if (isFinal) FreeParser();
  return status;
}

int ZXMLDocument::ParseBuffered(const char* piece, bool isFinal) {
  if (parser_ == nullptr) {
    if (lastError_ == 0) lastError_ = XML_ERROR_FINISHED;
    return XML_STATUS_ERROR;
  }
  const ParserOwner owner(share_, &outOfMemory_);
  size_t length = piece != nullptr ? std::strlen(piece) : 0;
  int status = XML_STATUS_OK;
  while (length > 0 && status == XML_STATUS_OK) {
    if (chunk_ == nullptr) {
      // The text goes straight into the parser's own buffer (one copy of the
      // body, not two), a chunk half as large as all text fed before: a
      // token spanning many chunks is still scanned a bounded number of
      // times in all, and the buffer (the unfinished token and the chunk)
      // grows less past the token's own size.
      const int64_t target = std::min<int64_t>(std::max(kFirstFeedBytes, fed_ / 2), kMaxChunk);
      chunk_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(target)));
      if (chunk_ == nullptr) {
        lastError_ = static_cast<int>(XML_GetErrorCode(parser_));
        if (lastError_ == XML_ERROR_NO_MEMORY) outOfMemory_ = true;
        return XML_STATUS_ERROR;
      }
      chunkRoom_ = target;
      chunkFill_ = 0;
    }
    const size_t n = std::min<size_t>(length, static_cast<size_t>(chunkRoom_ - chunkFill_));
    std::memcpy(chunk_ + chunkFill_, piece, n);
    chunkFill_ += static_cast<int64_t>(n);
    piece += n;
    length -= n;
    if (chunkFill_ == chunkRoom_) status = FeedChunk(false);
  }
  if (isFinal) {
    if (status == XML_STATUS_OK) status = chunk_ != nullptr ? FeedChunk(true) : Feed("", 0, true);
    FreeParser();
  }
  return status;
}

int ZXMLDocument::FeedChunk(bool isFinal) {
  const int status = XML_ParseBuffer(parser_, static_cast<int>(chunkFill_), isFinal ? XML_TRUE : XML_FALSE);
  fed_ += chunkFill_;
  lastFeedBytes_ = chunkFill_;
  chunk_ = nullptr;
  chunkRoom_ = 0;
  chunkFill_ = 0;
  lastError_ = status == XML_STATUS_OK ? 0 : static_cast<int>(XML_GetErrorCode(parser_));
  return status;
}

int ZXMLDocument::Parse(const char* text, bool namespaces) {
  ZV_ASSERT(text != nullptr);
  if (!BeginParse(namespaces)) return XML_STATUS_ERROR;
  restoreControlChars_ = HasEscapedControlRefs(text);
  int status = Feed(text, std::strlen(text), false);
  if (status != XML_STATUS_OK) {
    // The text itself may hold secrets (a decrypted settings file, a login
    // reply), so the trace names the error and the size, never the text.
    ZTRACE(3, "XML Parse failed: %s (%u bytes)", GetErrorString(lastError_), static_cast<unsigned>(std::strlen(text)));
    return status;
  }
  status = Feed("", 0, true);
  FreeParser();
  return status;
}

bool ZXMLDocument::ParseFile(const char* path) {
  std::FILE* file = path != nullptr ? OpenFileUTF8(path, "r") : nullptr;
  if (file == nullptr) return false;
  if (!BeginParse(true)) {
    std::fclose(file);
    return false;
  }
  char piece[kFilePieceSize + 1];
  int status = XML_STATUS_OK;
  for (;;) {
    const size_t n = std::fread(piece, 1, kFilePieceSize, file);
    if (n == 0) break;
    piece[n] = 0;
    status = ParseBuffered(piece, false);
    if (status != XML_STATUS_OK) break;
  }
  // After a failed feed the parser only repeats its error (or, after an
  // abort, reports "parsing finished"), so the final call is made only on
  // success.
  if (status == XML_STATUS_OK) status = ParseBuffered(nullptr, true);
  FreeParser();
  std::fclose(file);
  return status == XML_STATUS_OK;
}

void ZXMLDocument::AbortParse() { XML_StopParser(parser_, XML_FALSE); }

void ZXMLDocument::StartElementHandler(void* userData, const char* name, const char** attributes) {
  auto* self = static_cast<ZXMLDocument*>(userData);
  if (self->depth_ >= kMaxDepth) {
    self->AbortParse();
    return;
  }
  ZXMLElement* element = self->NewElement(self->current_, name, nullptr, attributes);
  if (element == nullptr) {
    self->outOfMemory_ = true;
    self->AbortParse();
    return;
  }
  if (self->restoreControlChars_) {
    for (ZXMLAttribute* a = element->GetFirstAttribute(); a != nullptr; a = a->next) {
      a->valueLength = RestoreControlChars(const_cast<char*>(a->value), a->valueLength);
    }
  }
  self->current_ = element;
  ++self->depth_;
}

void ZXMLDocument::EndElementHandler(void* userData, const char* /*name*/) {
  auto* self = static_cast<ZXMLDocument*>(userData);
  ZXMLElement* element = self->current_;
  if (element == nullptr) return;
  if (self->restoreControlChars_ && element->textLength_ > 0) {
    element->textLength_ = RestoreControlChars(element->text_, element->textLength_);
    if (self->growingText_ == element) self->growingText_ = nullptr;
  }
  self->current_ = element->parent_;
  --self->depth_;
}

void ZXMLDocument::CharacterDataHandler(void* userData, const char* data, int length) {
  auto* self = static_cast<ZXMLDocument*>(userData);
  if (self->current_ != nullptr && !self->current_->AppendText(data, length)) {
    self->outOfMemory_ = true;
    self->AbortParse();
  }
}

const char* ZXMLDocument::GetErrorString(int code) {
  if (code < 1 || code > 40) return "";
  const char* text = XML_ErrorString(static_cast<XML_Error>(code));
  return text != nullptr ? text : "";
}

// --- building ----------------------------------------------------------------------

void* ZXMLDocument::AllocObject(size_t size, size_t alignment) {
  void* raw = arena_.Alloc(static_cast<int32_t>(size + alignment - 1));
  if (raw == nullptr) return nullptr;
  const auto address = reinterpret_cast<uintptr_t>(raw);
  return reinterpret_cast<void*>((address + alignment - 1) & ~(uintptr_t{alignment} - 1));
}

char* ZXMLDocument::CopyText(const char* text, uint32_t length) {
  // A copy never grows (a text that does is copied again when it first
  // grows): a large one takes a block of just its size.
  auto* copy = static_cast<char*>(arena_.AllocExact(static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

ZXMLElement* ZXMLDocument::NewElement(ZXMLElement* parent, const char* name, const char* text,
                                      const char* const* attributes) {
  void* memory = AllocObject(sizeof(ZXMLElement), alignof(ZXMLElement));
  if (memory == nullptr) return nullptr;
  auto* element = new (memory) ZXMLElement(this, parent);
  element->name_ = pool_.Intern(name, &element->nameLength_);
  if (element->name_ == nullptr) return nullptr;

  if (text != nullptr && *text != 0) {
    CStr converted;
    if (!IsValidUTF8(text)) {
      converted = LocaleToUTF8(text);
      text = converted.c_str();
    }
    const size_t length = std::strlen(text);
    if (length >= INT32_MAX) return nullptr;
    element->text_ = CopyText(text, static_cast<uint32_t>(length));
    if (element->text_ == nullptr) return nullptr;
    element->textLength_ = static_cast<int32_t>(length);
    element->textCapacity_ = static_cast<int32_t>(length + 1);
  }

  for (const char* const* pair = attributes; pair != nullptr && pair[0] != nullptr && pair[1] != nullptr;
       pair += 2) {
    void* slot = AllocObject(sizeof(ZXMLAttribute), alignof(ZXMLAttribute));
    if (slot == nullptr) return nullptr;
    auto* attribute = new (slot) ZXMLAttribute;
    attribute->name = pool_.Intern(pair[0], &attribute->nameLength);
    const size_t length = std::strlen(pair[1]);
    if (attribute->name == nullptr || length >= INT32_MAX) return nullptr;
    attribute->value = CopyText(pair[1], static_cast<uint32_t>(length));
    if (attribute->value == nullptr) return nullptr;
    attribute->valueLength = static_cast<int32_t>(length);
    element->attributes_.Append(attribute);
  }

  if (parent != nullptr) {
    parent->children_.Append(element);
  } else {
    root_ = element;
  }
  return element;
}

ZXMLElement* ZXMLDocument::AddElement(ZXMLElement* parent, const char* name, const char* text) {
  if (root_ == nullptr) return NewElement(nullptr, name, text, nullptr);
  return NewElement(parent != nullptr ? parent : root_, name, text, nullptr);
}

// --- reading -----------------------------------------------------------------------

ZXMLElement* ZXMLDocument::FindElement(const ZXMLElement* start, const char* path) const {
  if (path == nullptr) return nullptr;
  if (start == nullptr && root_ == nullptr) return nullptr;
  const ZXMLElement* at = start;
  bool atRoot = start == nullptr;
  const char* segment = path;
  for (;;) {
    const char* end = std::strchr(segment, '\\');
    const size_t length = end != nullptr ? static_cast<size_t>(end - segment) : std::strlen(segment);
    if (length >= kMaxSegment) return nullptr;
    if (atRoot) {
      if (!ZXMLElement::NameEquals(root_->name_, root_->nameLength_, segment, length)) return nullptr;
      at = root_;
      atRoot = false;
    } else {
      const ZXMLElement* child = at->GetFirstChild();
      while (child != nullptr && !ZXMLElement::NameEquals(child->name_, child->nameLength_, segment, length)) {
        child = child->next;
      }
      if (child == nullptr) return nullptr;
      at = child;
    }
    if (end == nullptr) break;
    segment = end + 1;
  }
  return const_cast<ZXMLElement*>(at);
}

CStr ZXMLDocument::ToString() const {
  if (root_ == nullptr) return CStr();
  // Reserve once: 20, and per element its name, its text and 6, per
  // attribute its name, its value and 4.
  uint64_t estimate = 20;
  const ZXMLElement* e = root_;
  while (e != nullptr) {
    estimate += e->nameLength_ + static_cast<uint64_t>(e->textLength_) + 6;
    for (const ZXMLAttribute* a = e->GetFirstAttribute(); a != nullptr; a = a->next) {
      estimate += a->nameLength + static_cast<uint64_t>(a->valueLength) + 4;
    }
    if (e->GetFirstChild() != nullptr) {
      e = e->GetFirstChild();
      continue;
    }
    while (e != nullptr && e->next == nullptr) e = e->parent_;
    if (e != nullptr) e = e->next;
  }
  static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
  estimate += sizeof kDeclaration;
  CStr out = CStr::WithCapacity(estimate < UINT32_MAX / 2 ? static_cast<uint32_t>(estimate) : UINT32_MAX / 2);
  out.Append(kDeclaration, sizeof kDeclaration - 1);
  root_->WriteTo(out);
  return out;
}

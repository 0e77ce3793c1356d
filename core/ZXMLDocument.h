// ZXMLDocument: the program's one XML tree, parsed with Expat or built
// element by element, walked with backslash element paths and written as
// text.
//
// The settings file, ZXR messages, replies of the storage and web services
// and the update feed are parsed into it; the settings file, the settings
// envelope and configuration items are built in it and turned into text with
// ToString. A document only grows: elements and attributes are added, never
// removed one by one. All memory of the tree (elements, attributes, names,
// texts) comes from the document's arena and is released at once by the
// destructor; a new Parse forgets the old tree but keeps its memory, so an
// owner that parses text after text for a long time (a periodic fetch)
// takes a fresh document for each.
//
// Element paths separate element names with a backslash ("methodCall",
// "ListBucketResult\Contents"); names compare ignoring ASCII case. With the
// namespaces flag, the name of an element or attribute in a namespace is the
// namespace URI directly followed by the local name.
//
// Control characters: XMLEncode writes a control character that XML does not
// allow as the escaped reference "&amp;#x1;" (lower-case hex). Parse turns
// such a reference back into that byte, in element texts and attribute
// values; every other "&amp;#x" stays the literal text it encodes. ParseFile
// and the piecewise parses (ParsePiece, ParseBuffered) take the text as it is.
//
// Limits: elements nest at most kMaxDepth deep, a text or attribute value
// stays below 2 GB and the arena holds at most the memory limit (by default
// kDefaultMemoryLimit, far above any real document: outside input must not
// exhaust the process); a document beyond them fails to parse with Expat's
// "parsing aborted" (XML_ERROR_ABORTED), as does one the heap refuses.
// Building element by element past the limit answers null, as when memory
// is exhausted.
//
// Invariants:
//   1. parser is set only during a parse, or after a failed one until the
//      next parse or the destructor.
//   2. current is the innermost element whose start tag was seen and whose
//      end tag was not; null outside an element.
//   3. lastError is 0 after a successful parse, Expat's code otherwise.
//
// Not thread-safe: a document is used by one thread at a time; documents
// share nothing.
#ifndef ZORVIK_CORE_ZXMLDOCUMENT_H
#define ZORVIK_CORE_ZXMLDOCUMENT_H

#include <cstdint>
#include <string>

#include "core/CStr.h"
#include "core/ZXMLElement.h"
#include "core/ZXMLStringPool.h"
#include "core/ZorvikArena.h"

struct XML_ParserStruct;

class ZXMLDocument {
 public:
  static constexpr int32_t kArenaBlockSize = 16340;
  // Deepest nesting of elements a parse accepts.
  static constexpr int32_t kMaxDepth = 256;
  // Largest piece ParseFile reads at a time.
  static constexpr int32_t kFilePieceSize = 4095;
  // The first feed of ParseBuffered.
  static constexpr int64_t kFirstFeedBytes = 65536;
  // Most bytes the arena of a document may hold.
  static constexpr int64_t kDefaultMemoryLimit = int64_t{256} << 20;

  ZXMLDocument();
  ~ZXMLDocument();
  ZXMLDocument(const ZXMLDocument&) = delete;
  ZXMLDocument& operator=(const ZXMLDocument&) = delete;

  // Parses the NUL-terminated text (not null) into a fresh tree; 1 on
  // success, Expat's status otherwise, with GetLastError holding its code. A
  // failure is traced at level 3 as "XML Parse failed: %s" with Expat's
  // message and the text's size (never the text, which may hold secrets).
  int Parse(const char* text, bool namespaces);
  // Parses a file (UTF-8 path) with namespace processing, in pieces of at
  // most kFilePieceSize bytes. False when the file can't be opened (the
  // document is then unchanged) or the XML is bad.
  bool ParseFile(const char* path);

  // Piecewise parsing, for texts that arrive in parts: BeginParse resets the
  // document for a new parse; each ParsePiece hands one NUL-terminated piece
  // (its strlen counts) to the parser, and the last call, with isFinal and an
  // empty piece, finishes the parse and frees the parser. Each returns 1 or
  // Expat's status, and updates GetLastError. False from BeginParse when no
  // parser could be made (GetLastError is then XML_ERROR_NO_MEMORY).
  bool BeginParse(bool namespaces);
  int ParsePiece(const char* piece, bool isFinal);
  // Piecewise parsing for texts of any size: after BeginParse, each call adds
  // a NUL-terminated piece (its strlen counts) to the text waiting in the
  // parser's own buffer, which the parser reads once it is half as large as
  // all text handed over before (kFirstFeedBytes at least); isFinal hands
  // over the rest and finishes the parse. Expat scans an unfinished token
  // again on every call it gets, so with feeds that grow with the text a
  // token spanning any number of pieces is scanned a bounded number of
  // times in all. Returns 1 or Expat's
  // status (a failure shows when the text holding it is handed over).
  int ParseBuffered(const char* piece, bool isFinal);
  // Bytes handed to the parser by the last feed of ParseBuffered.
  int64_t GetLastFeedBytes() const { return lastFeedBytes_; }

  // The element the backslash path names: from the root (whose name the
  // first segment must match) when start is null, else from start's
  // children. Null for a missing element, a segment of 1024 characters or
  // more, or a document without root.
  ZXMLElement* FindElement(const ZXMLElement* start, const char* path) const;

  // "<?xml version=\"1.0\" encoding=\"utf-8\" ?>" and the root's WriteTo; the
  // empty string without a root.
  CStr ToString() const;

  // The root when the document has none (parent ignored), else a child of
  // parent (of the root when parent is null) after its last child. Null when
  // the arena is exhausted.
  ZXMLElement* AddElement(ZXMLElement* parent, const char* name, const char* text);

  ZXMLElement* GetRoot() const { return root_; }
  // Expat's error code of the last parse, 0 after success.
  int GetLastError() const { return lastError_; }
  // The last parse was aborted because the arena (its limit or its budget)
  // or the heap refused memory.
  bool WasOutOfMemory() const { return outOfMemory_; }
  // Expat's message for an error code; the empty text outside 1 to 40.
  static const char* GetErrorString(int code);

  // The most bytes the document's arena may hold (0: no limit); set before
  // a parse.
  void SetMemoryLimit(int64_t bytes) { arena_.SetLimit(bytes); }
  int64_t GetMemoryLimit() const { return arena_.GetLimit(); }

  ZorvikArena& GetArena() { return arena_; }
  // Draws all the memory of later parses from share (not owned; it must
  // outlive the document): the arena and the parser's own buffers (which
  // hold the text ParseBuffered is given). A share that refuses (after its
  // wait) aborts the parse as out of memory. Set before BeginParse or Parse,
  // while the arena holds nothing.
  void SetMemoryShare(ZorvikMemoryShare* share);
  const ZXMLStringPool& GetStringPool() const { return pool_; }

 private:
  friend class ZXMLElement;

  // Frees the parser, forgets the tree and the current element.
  void Reset();
  void FreeParser();
  // Hands length bytes to the parser (in several calls when length is over
  // Expat's limit); returns Expat's status and updates lastError.
  int Feed(const char* data, uint64_t length, bool isFinal);

  // A new element with the given name, text and attribute pairs, as the last
  // child of parent or, without parent, as the root. A text that is not
  // UTF-8 is converted from the locale first; attribute values are copied
  // unchanged.
  ZXMLElement* NewElement(ZXMLElement* parent, const char* name, const char* text, const char* const* attributes);
  // Arena memory aligned for an object of size bytes; null when exhausted.
  void* AllocObject(size_t size, size_t alignment);
  // Arena copy of length bytes and a NUL; null when exhausted.
  char* CopyText(const char* text, uint32_t length);

  // Expat handlers.
  static void StartElementHandler(void* userData, const char* name, const char** attributes);
  static void EndElementHandler(void* userData, const char* name);
  static void CharacterDataHandler(void* userData, const char* data, int length);
  // Stops the running parse; it then fails with XML_ERROR_ABORTED.
  void AbortParse();

  ZorvikArena arena_;
  ZXMLStringPool pool_;
  ZXMLElement* root_ = nullptr;
  XML_ParserStruct* parser_ = nullptr;
  ZXMLElement* current_ = nullptr;
  int lastError_ = 0;
  bool outOfMemory_ = false;

  // ParseBuffered: the parser's buffer being filled for the next feed (its
  // room and the bytes in it), the bytes fed so far.
  char* chunk_ = nullptr;
  int64_t chunkRoom_ = 0;
  int64_t chunkFill_ = 0;
  ZorvikMemoryShare* share_ = nullptr;
  static constexpr int64_t kMaxChunk = int64_t{1} << 30;
  // Hands the filled chunk to the parser.
  int FeedChunk(bool isFinal);
  // Makes the parser (counted through the share when there is one).
  void CreateParser(bool namespaces);
  int64_t fed_ = 0;
  int64_t lastFeedBytes_ = 0;

  // Depth of current (the root is 1).
  int32_t depth_ = 0;
  // Set when the text held escaped references to control characters that
  // the parser delivers literally and the handlers turn into bytes.
  bool restoreControlChars_ = false;
  // The element whose text is the arena's latest allocation, and that
  // allocation, for AppendText's in-place growth.
  ZXMLElement* growingText_ = nullptr;
  void* growingChunk_ = nullptr;
};

#endif  // ZORVIK_CORE_ZXMLDOCUMENT_H

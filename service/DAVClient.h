// DAVClient: one accepted connection of a DAVServer.
//
// The server's loop reads each request into the connection's buffer
// (request line and headers up to 1 MiB; a body that is plain, chunked or
// deflated, raw as it came) through Intake and Clocks; once it is whole, a
// worker hands it to the handler of its method (Serve), writes the response
// and gives a kept-alive connection back to the loop for its next request.
// The base class answers OPTIONS, LOCK, UNLOCK and PROPPATCH itself and 405
// to the other verbs; subclasses override the handlers they serve
// (ZVServiceClient: POST "/xmlrpc").
//
// Per request the phase moves 0 (the loop reads the head) -> 1 (the loop
// reads the body) -> 2 (a worker handles it) -> the next request or the
// close. Bytes received after one request's body are the start of the next
// request: pipelined requests are answered in order. A head must be complete
// within the server's head deadline from its first byte (408 otherwise); a
// body the loop gave up on (the peer closed, its time ran out, it passed the
// body limit) reaches the handler with what came, and reading past that is
// refused with 7 "xInsufficientData", never handled as if it were whole.
//
// Request texts reach the trace and error answers cut to kTraceCut bytes:
// a caller without the token must not be able to write a megabyte of trace
// per request.
//
// Invariants:
//   1. The receive buffer holds length_ bytes followed by a NUL, so
//      length_ < capacity_ always; it starts inside the object (16 KiB) and
//      moves to the heap only when a request needs more (a head up to about
//      1 MiB, a body up to the server's per-body limit); its heap bytes are
//      counted in the server's (heapCounted_) and it returns inside the
//      object after the request that needed it.
//      The head stays at its start while the request is handled (headers are
//      read in place); body bytes are kept after it.
//   2. bodyConsumed_ counts raw body bytes handed out (or discarded) and
//      never passes contentLength_ for a plain body; for a chunked body
//      contentLength_ grows with the chunks and equals bodyConsumed_ once
//      the last chunk was read.
//   3. A response head (status line, header lines, blank line) leaves in one
//      write; a body of up to kBodyWithHeadLimit bytes leaves in the same
//      write, a larger one follows in a second.
//   4. With a required access token, no handler runs and no body byte is
//      read for a request whose token is missing or wrong.
//   5. Handlers never read the socket: what they read of a body is in the
//      buffer.
//
// Threads: one thread at a time, the loop's or one worker's (DAVServer,
// invariant 1).
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CStr.h"

class DAVServer;

class DAVClient {
 public:
  enum Method : int32_t {
    kUnknown = 0,
    kHead = 1,
    kGet = 2,
    kPropfind = 3,
    kProppatch = 4,
    kMkcol = 5,
    kDelete = 6,
    kPut = 7,
    kCopy = 8,
    kMove = 9,
    kLock = 10,
    kUnlock = 11,
    kOptions = 12,
    kPost = 13,
  };

  static constexpr int32_t kInlineBufferSize = 16384;
  static constexpr int32_t kMaxHeadBuffer = 1048576;
  static constexpr int32_t kMaxPathLength = 51200;
  static constexpr int64_t kMaxContentLength = 5368709120LL;  // 5 GiB
  static constexpr int32_t kInflateInputSize = 16384;
  // A response body up to this size leaves in the same write as its head.
  static constexpr int64_t kBodyWithHeadLimit = 16384;
  // A handler failure of this code means "not served here" and is only traced.
  static constexpr int32_t kNotConfiguredInWebClient = 74;
  // Most bytes of a request text (request line, path, header) that a trace
  // line or an error answer quotes.
  static constexpr size_t kTraceCut = 200;

  // At most kTraceCut bytes of text, followed by "..." when it was longer.
  static CStr CutForTrace(const char* text, size_t length);
  // The end of a request head in data (a line feed followed by another line
  // feed or by CR LF), searched from offset from: the offset just after it,
  // or -1.
  static int32_t FindHeadEnd(const char* data, int32_t length, int32_t from);

  DAVClient();
  virtual ~DAVClient();
  DAVClient(const DAVClient&) = delete;
  DAVClient& operator=(const DAVClient&) = delete;

  // Given by the server at accept: the server, the connected socket (already
  // non-blocking; owned from now on) and the peer's address.
  void Attach(DAVServer* server, int socket, const CStr& peer);

  // What the loop does with the connection after its intake.
  enum Intake : int32_t {
    kWaiting = 0,  // more bytes must come
    kWhole = 1,    // a request for a worker (whole, or its body given up on)
    kEnded = 2,    // the connection ends (any answer sent)
  };
  // Where the connection stands in the loop.
  enum LoopState : int32_t { kOutside = 0, kGuest = 1, kKept = 2, kReceivingBody = 3 };

  // Loop thread: reads what the socket holds and moves the request on.
  Intake ReadAvailable(int64_t now);
  // Loop thread: moves the request on with the bytes in the buffer (a
  // connection back from its answer may hold the next request).
  Intake Advance(int64_t now);
  // Loop thread: the head's, the idle and the body's deadlines.
  Intake CheckClocks(int64_t now);
  // Worker: handles the whole request and writes the answer; true when the
  // connection is kept for its next request (then ready for the loop).
  // Handler failures other than code 74 are passed on.
  bool Serve();
  // Closes the socket (both directions shut down first); harmless twice.
  void Close();

  // Parses the head at the start of the receive buffer; 47
  // "xInvalidHTTPRequest" with the reason when it is malformed.
  void ParseHeaders();
  // The value of the first header whose name equals name in any case, or
  // defaultValue.
  const char* GetHeader(const char* name, const char* defaultValue) const;
  // The next piece of the body in its decoded form into buffer (at most
  // maximum bytes, *count set); false when no more body data comes. Throws 7
  // "xInsufficientData" for a deflated body cut short, 78 "xInflateError" for
  // another inflate failure, 47 for a malformed chunk head.
  bool GetSocketData(char* buffer, int32_t* count, int32_t maximum);
  // True when the peer has closed its side (or the connection broke): a
  // call it made is no longer awaited.
  bool IsPeerGone() const;

  // Response writing. length -1: a NUL-terminated text.
  void SendData(const char* bytes, int64_t length);
  void SendStatusLine(int32_t code);
  void SendHeaders(const char* contentType, int64_t contentLength, int64_t modifiedTime);
  void SendError(int32_t code, const char* text);
  void SendResponse(int32_t code, const char* contentType, const char* body, int64_t bodyLength,
                    const char* extraHeaders, int64_t extraLength, int64_t modifiedTime);

  // The reason phrase of a status code ("_" for codes without one).
  static const char* ReasonPhrase(int32_t code);
  // The method code of a request-line method (exact comparison).
  static int32_t MethodCode(const char* method, size_t length);

  // The parsed request.
  int32_t GetMethod() const { return method_; }
  // Path and query are plain strings: no pooled string per request.
  const std::string& GetPath() const { return path_; }
  const std::string& GetQuery() const { return query_; }
  bool HasQuery() const { return hasQuery_; }
  int32_t GetVersion() const { return version_; }
  bool IsKeepAlive() const { return keepAlive_; }
  bool IsChunked() const { return chunked_; }
  int64_t GetContentLength() const { return contentLength_; }
  int32_t GetHeadLength() const { return headLength_; }
  const CStr& GetPeer() const { return peer_; }
  DAVServer* GetServer() const { return server_; }
  // Unique for the process's lifetime: names the connection as a caller.
  uint64_t GetConnectionId() const { return connectionId_; }

  // Links of the server's pending and active lists.
  DAVClient* prev = nullptr;
  DAVClient* next = nullptr;

 protected:
  // Socket send with a time-out; throws 6 "xSendDisconnected" on failure.
  virtual void SendRaw(const char* bytes, size_t length, int32_t timeoutMs);
  // Socket receive without waiting: bytes, -1 when none is there, 0 when
  // closed (the loop's reads).
  virtual int64_t RecvRaw(char* buffer, size_t size, int32_t timeoutMs);
  virtual bool ReadsBodyFirst();
  virtual bool ProcessRequest();
  virtual void OnGET();
  virtual void OnPROPFIND();
  virtual void OnPROPPATCH();
  virtual void OnMKCOL();
  virtual void OnDELETE();
  virtual void OnPUT();
  virtual void OnCOPY();
  virtual void OnMOVE();
  virtual void OnLOCK();
  virtual void OnUNLOCK();
  virtual void OnOPTIONS();
  virtual void OnHEAD();
  virtual void OnPOST();
  virtual bool AcceptsExpectContinue();

  // Status 405, "text/plain", length 0.
  void SendMethodNotAllowed();
  // The body of a request that was read before the handler (ReadsBodyFirst).
  const char* GetBufferedBody() const { return buffer_ + headLength_; }

 private:
  friend class DAVServer;
  enum InflateState { kMoreInput = 0, kRawEnded = 1, kStreamEnded = 2 };

  // A header inside the receive buffer: name and value NUL-terminated in
  // place once the head is parsed.
  struct HeaderRef {
    uint32_t name;
    uint32_t nameEnd;
    uint32_t value;
    uint32_t valueEnd;
  };

  // Forgets the last request; the bytes from keepFrom on (the start of a
  // pipelined request) move to the front of the buffer (-1: none kept).
  void ResetRequest(int32_t keepFrom);
  // Where the bytes after the handled request begin in the buffer.
  int32_t NextRequestOffset() const;
  // Makes room for at least one more byte of the head (bound 1 MiB) or of
  // the body (the per-body bound); false when the bound is reached, or when
  // the server has no room (refused is then set).
  bool GrowBuffer(int64_t bound, bool head);
  // Returns the buffer inside the object when what it holds fits there.
  void ShrinkBuffer();
  // The head is whole: parse it and set up the body. kEnded on a refusal.
  Intake TakeHead(int64_t now);
  // The body is buffered whole (or up to its bound).
  bool BodyThere();
  // Scans chunk heads from scanAt_; true at the end of the body.
  bool ScanChunks();
  // The connection's state for the server's counts.
  LoopState StateInLoop() const;
  // Prepares the next request after an answer (bytes after it kept).
  void NextRequest();
  // After the head: token, content length, transfer and content encodings,
  // Expect. False when the connection ends.
  bool SetUpBody(bool bodyFirst);
  // 7 "xInsufficientData": the body ended before its length.
  [[noreturn]] void ShortBody() const;
  bool GetRawData(char* buffer, int32_t* count, int32_t maximum);
  bool GetStandardSocketData(char* buffer, int32_t* count, int32_t maximum);
  bool GetChunkedSocketData(char* buffer, int32_t* count, int32_t maximum);
  bool GetInflatedSocketData(char* buffer, int32_t* count, int32_t maximum);
  // The line at *at in the buffer: its length without CR LF in *length,
  // *at moved past it; false when no line end follows.
  bool BufferLine(int32_t* at, size_t* length) const;
  // Reads the next chunk head; false at the end of the body.
  bool ReadChunkHead();
  // The line at chunkAt_ (without its CR LF), receiving more as needed;
  // false when the peer went away first.
  bool ChunkLine(CStr* line);
  void FlushHead();
  void DiscardRestOfBody();

  DAVServer* server_ = nullptr;
  CStr peer_;
  int socket_ = -1;
  uint64_t connectionId_ = 0;
  // The loop's record (loop thread only): the index in its list, when the
  // connection came to it (accept or back from an answer), when it last
  // heard a byte, and when the head's first byte came (-1: none yet).
  int32_t loopIndex_ = -1;
  LoopState loopState_ = kOutside;
  int64_t arrivedMs_ = 0;
  int64_t lastHeardMs_ = 0;
  int64_t headStartMs_ = -1;
  int32_t scanned_ = 0;     // head bytes searched for its end
  bool shown_ = false;      // an earlier request carried the token
  bool peerEnded_ = false;  // the peer closed or the socket failed
  bool refused_ = false;    // the server had no room for its bytes
  bool gone_ = false;       // closed by the loop; deleted at the end of its round
  // The body: its start on the server's clock, raw bytes received, whether
  // the loop gave up on it, and the chunk scanner (the next raw byte, bytes
  // left of the current chunk, a CR LF expected, the trailer reached, done).
  int64_t bodyStartMs_ = 0;
  int64_t bodyReceived_ = 0;
  bool bodyCut_ = false;
  int32_t scanAt_ = 0;
  int64_t scanLeft_ = 0;
  bool scanEndOfData_ = false;
  bool scanTrailer_ = false;
  bool scanDone_ = false;
  // Heap bytes counted in the server's: in all, and of them for a head.
  int64_t heapCounted_ = 0;
  int64_t headCounted_ = 0;
  // Sends may not wait (the loop's answers).
  bool sendsWait_ = true;

  // The request.
  int32_t phase_ = 0;
  int32_t method_ = kUnknown;
  int32_t methodLength_ = 0;  // the method's text starts the buffer
  std::string path_;
  std::string query_;
  bool hasQuery_ = false;
  int32_t version_ = 10;
  bool keepAlive_ = false;
  std::vector<HeaderRef> headers_;
  int32_t headLength_ = 0;

  // The body.
  bool chunked_ = false;
  bool deflated_ = false;
  int64_t contentLength_ = 0;
  int64_t bodyConsumed_ = 0;
  int64_t chunkLeft_ = 0;
  bool chunkStarted_ = false;  // the chunked body is being read
  bool chunkEnded_ = false;    // the last chunk was read
  int32_t chunkAt_ = 0;        // the next unread raw byte in the buffer
  int32_t bufferedBodyAt_ = 0;  // plain body bytes already in the buffer
  bool bodyReadFirst_ = false;  // the body was read whole before the handler

  // Deflated bodies.
  z_stream inflate_{};
  bool inflateOpen_ = false;
  char* inflateInput_ = nullptr;
  int32_t inflateFill_ = 0;
  int32_t inflateState_ = kMoreInput;

  // The receive buffer (invariant 1).
  char inlineBuffer_[kInlineBufferSize];
  char* buffer_ = inlineBuffer_;
  int32_t length_ = 0;
  int32_t capacity_ = kInlineBufferSize;

  // The outgoing head.
  std::string head_;
  bool collectHead_ = false;
  bool responseStarted_ = false;
};

// Small stateless functions on text and time: hex, URL, XML and Base64
// texts, UTF-8 checks, HTTP and ISO dates, and the number and size texts the
// monitor shows.
//
// The storage and web-service requests build their URLs, dates, signatures
// and key texts here; every XML writer escapes its text with XMLEncode, and
// the program's own XML reader undoes the escaping of control characters with
// UnescapeControlCharRefs; object names on online disks and in backup vaults
// use the object-name Base64 alphabet.
//
// Guarantees:
//   1. No function throws; a text that cannot be read gives the empty text,
//      or 0 for a date.
//   2. XMLEncode always writes valid UTF-8: text that is not UTF-8 is taken
//      as text of the local code page and converted first.
//   3. Dates are Unix seconds (UTC). The parsers read the signed 32-bit
//      range only: a date after 2038-01-19 03:14:07 UTC, or before 1970,
//      reads as 0.
//
// Texts are CStr, UTF-8 by convention. Every function may be called from any
// thread at once.
#ifndef ZORVIK_CORE_ZORVIK_UTIL_H
#define ZORVIK_CORE_ZORVIK_UTIL_H

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"

// --- hex, URL and XML texts ------------------------------------------------------

// Two lower-case hex digits per byte, in order.
CStr HexEncode(const void* bytes, size_t count);
// Reads count bytes from the first 2 x count characters of text (which must
// hold that many): two hex digits a byte, upper- or lower-case; any other
// character counts as 0.
void HexDecode(const char* text, uint8_t* bytes, size_t count);

// The bytes every caller keeps unchanged in URLEncode.
inline constexpr const char* kURLEncodeKeep =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz-_.!~*'()";

// Percent-encodes every byte not in keep as "%" and two lower-case hex digits.
// "/" is kept unless encodeSlash; a space becomes "+" when spaceAsPlus. Form
// and query values use (true, true), object paths in request lines
// (false, false).
CStr URLEncode(const char* text, bool spaceAsPlus, bool encodeSlash, const char* keep = kURLEncodeKeep);
// Undoes URLEncode: "%" and two hex digits give one byte (a non-hex digit
// counts as 0; a "%" without two characters after it ends the text), "+" gives
// a space when plusAsSpace. The result may hold NUL bytes.
CStr URLDecode(const char* text, bool plusAsSpace);

// The text escaped for XML character data or an attribute value in either
// quote. Line ends become "&#xA;" (CR LF counts once), a lone CR "&#xD;", TAB
// "&#x9;"; any other control character is written as the escaped reference
// "&amp;#x%x;", which UnescapeControlCharRefs turns back into a reference.
// ">" is written unchanged except after "]]", where it becomes "&gt;".
// Text that is not valid UTF-8 is converted with LocaleToUTF8 first, reported
// as a warning at trace level 3 and above.
CStr XMLEncode(const char* text);
// True when the text is printable ASCII without "&", "<", ">" and quotes,
// the common case of names and paths, which XMLEncode returns unchanged;
// length is then its length (strlen).
bool IsPlainXMLText(const char* text, size_t& length);
// Appends XMLEncode(text) to out; plain text (IsPlainXMLText) goes in as it
// stands, without an intermediate copy. A null text appends nothing.
void AppendXMLEncoded(CStr& out, const char* text);
// A copy of the text in which every "&amp;#x" has become "&#x".
CStr UnescapeControlCharRefs(const char* text);

// --- UTF-8 -------------------------------------------------------------------------

// True when the text is well-formed UTF-8 without U+FFFE and U+FFFF. A null
// text counts as empty.
bool IsValidUTF8(const char* text);
// Appends the UTF-8 of a 16-bit value (surrogates get no special treatment);
// answers the bytes appended, 1 to 3.
int AppendUTF8Char(uint16_t code, CStr& out);
// The text converted from the multibyte encoding of the C library's current
// locale to UTF-8. A byte the locale cannot convert is taken as ISO 8859-1,
// so nothing is dropped and the result is always valid UTF-8.
CStr LocaleToUTF8(const char* text);

// --- Base64 ------------------------------------------------------------------------

// Alphabets: "A"-"Z", "a"-"z", "0"-"9", then char62 and char63, padded with
// pad. Standard: "+", "/", "=" (the defaults). Object names: "[", "]", "_".
CStr Base64Encode(const void* bytes, size_t count, char pad = '=', char char62 = '+', char char63 = '/');
// Writes the 4 * ceil(count / 3) characters and a NUL into out, which must
// hold that many plus one; answers the characters written.
size_t Base64EncodeToBuffer(const void* bytes, size_t count, char* out, char pad = '=', char char62 = '+',
                            char char63 = '/');
// Decodes either alphabet without validating: a character outside both counts
// as 0, a text shorter than 4 characters gives nothing, characters after the
// last whole group of four are ignored.
CStr Base64Decode(const char* text);
// Decodes into out, writing at most outCapacity bytes; answers the number of
// bytes the text decodes to (more than outCapacity when it did not fit).
size_t Base64DecodeToBuffer(const char* text, void* out, size_t outCapacity);

// --- dates -------------------------------------------------------------------------

// Bytes FormatHTTPDate needs: "Thu, 01 Jan 1970 00:00:00 GMT" and its NUL.
inline constexpr size_t kHTTPDateBufferSize = 30;
// The RFC 1123 date of a Unix time into buffer (kHTTPDateBufferSize bytes at
// least); answers buffer. A negative time counts as 0, a time after the year
// 9999 as its last second.
const char* FormatHTTPDate(int64_t time, char* buffer);
// "Sun, 06 Nov 1994 08:49:37 GMT" as Unix seconds; 0 when it does not parse.
// An unknown month name counts as January; fields are not range-checked.
int64_t ParseHTTPDate(const char* text);
// "1994-11-06T08:49:37" as Unix seconds, UTC; whatever follows the seconds
// (a fraction, a zone) is ignored; 0 when it does not parse.
int64_t ParseISODate(const char* text);

// --- numbers -----------------------------------------------------------------------

// "1,234,567"; "0" for 0, the empty text for a negative number.
CStr FormatNumberWithCommas(int64_t n);
// "%d bytes", "%d KB", "%d MB" (truncated), "%.2f GB", "%.2f TB": each unit is
// used only above its size (1024 is "1024 bytes"). With emptyForZero, 0 gives
// the empty text.
CStr FormatByteSize(int64_t size, bool emptyForZero);

#endif  // ZORVIK_CORE_ZORVIK_UTIL_H

// The certificate store every HTTPS connection verifies its peer against:
// the system's CA bundle (libcurl's built-in file and folder) plus the extra
// CA file setting. The files are read and parsed once per process into a
// set of certificates; each thread builds its own store from that set and
// shares it, up-ref'd, among the connections it opens (one handshake at a
// time uses a store).
//
// Parsing the system bundle costs milliseconds of CPU, far more when many
// threads parse at once (the TLS library's decoders share locks); a service
// run opens many connections on many threads (each event, each storage
// connection, a restore's sixteen downloads), so ZorvikHTTP asks libcurl to
// load nothing and hands each connection this store instead.
//
// Invariants:
//   1. A connection verifies against the same certificates it would if it
//      loaded the files itself: the store is built again as soon as the extra
//      CA setting, or the size, time or identity of either file, changed.
//   2. A file that cannot be read gives no store (the connection fails with
//      a bad-CA-file error, as libcurl's own loading would) and is tried
//      again on the next connection.
//   3. The parsed certificates are shared between the threads' stores but
//      never changed after parsing (their extension caches are filled
//      before the set is published), so concurrent handshakes only read
//      them; a store itself, whose lookups sort and cache, is one thread's.
#pragma once

#include <openssl/x509.h>

#include "core/CStr.h"

namespace TrustStoreCache {

// A reference to the calling thread's store for the given extra CA file
// (empty for none), which the caller frees with X509_STORE_free; nullptr
// when a file could not be loaded (traced). The caller verifies against it
// on this thread only: a handshake on another thread asks for its own.
X509_STORE* Acquire(const CStr& extraCAFile);

}  // namespace TrustStoreCache

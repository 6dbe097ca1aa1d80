// The base protocol's framing: each message a header block ("Content-Length:
// N", a blank line) and N bytes of JSON. The reader thread alone reads; the
// writer is called from the one thread that answers. Easy to break: a
// header line or body without bound lets a client fill the memory, so both
// are bounded, and a refused body is read through and dropped so that the
// next message is still found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/byte_io.h"

namespace qz {

/// What MessageReader::next found.
enum class Framed {
  kMessage,   ///< a whole message body
  kEnd,       ///< the input ended (or failed) between messages
  kBroken,    ///< a header block without a valid Content-Length; skipped
  kTooLarge,  ///< a body over the limit; read through and dropped
  kCut,       ///< the input ended inside a message
};

/// Reads framed messages from a byte source.
class MessageReader {
 public:
  /// Reads from source; bodies of more than max_body bytes are refused.
  MessageReader(ByteSource& source, std::size_t max_body) : source_(source), max_body_(max_body) {}
  /// Reads the next message's body into body (kMessage), or says why there
  /// is none; after kBroken and kTooLarge the next call reads on.
  Framed next(std::string& body);

 private:
  /// Reads one header line (CR LF or LF ended) into line; false at the end.
  /// A line over the bound is cut and marked too long.
  bool read_line(std::string& line, bool& too_long);
  /// Takes n bytes into out (or drops them when out is nullptr); false when
  /// the input ends first.
  bool read_bytes(std::size_t n, std::string* out);
  /// Fills the buffer; false at the end or on a failed read.
  bool fill();

  ByteSource& source_;
  std::size_t max_body_;
  std::string buffer_;
  std::size_t at_ = 0;
};

/// Writes body framed with its Content-Length; false when the write failed.
bool write_message(ByteSink& out, std::string_view body);

}  // namespace qz

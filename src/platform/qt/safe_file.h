// Whole-file reads and writes, and the safe-file form that guards the client's
// own state files: the content followed by the 32-byte SHA-256 digest of the
// content, written through a side file (path + ".bak") that is renamed over the
// target in one step.
//
// Plain functions, callable on any thread; the platform runs them on its IO
// thread. Paths are UTF-8. Every failure is a value; nothing is logged. The
// files written are the program's own: a new one is made the user's alone
// (own_file_mode).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/piece_source.h"

namespace qv {

inline constexpr size_t safe_file_digest_size = 32;
// Small beside the files read this way, so that a piece adds little to what
// the reader builds from them.
inline constexpr size_t safe_file_piece_size = 256 * 1024;

// The whole file; empty when it cannot be opened or read.
std::vector<uint8_t> read_whole_file(const std::string& path);

// Creates or truncates the file (its folder is not made); true only when every
// byte reached the file, the final flush included.
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The content of a valid safe file (longer than the digest, digest matching);
// empty otherwise.
std::vector<uint8_t> read_safe_file(const std::string& path);

// The content of a safe file handed to read in pieces of at most
// safe_file_piece_size bytes, digested as they go. True when the file was
// longer than the digest, every content byte was read (what read left is
// read after it) and the digest matched; false otherwise, with no piece
// handed over when the file cannot be opened or holds no content.
bool read_safe_file_in_pieces(const std::string& path, const std::function<void(piece_source&)>& read);

// Writes content and digest to path + ".bak", flushes and syncs it, then renames
// it over path. True only when the new file is in place; on any failure path
// keeps what it held (the side file may remain and is truncated next time).
bool write_safe_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The same, the content put in pieces by write as it is made, digested as
// they go; after a failed write the rest of the pieces are taken unused.
bool write_safe_file_in_pieces(const std::string& path, const std::function<void(piece_sink&)>& write);

// The SHA-256 digest of the bytes.
std::vector<uint8_t> sha256_digest(const uint8_t* data, size_t size);

}  // namespace qv

// SHA-256 of a whole file through OpenSSL, which uses the CPU's SHA
// instructions where it has them.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "last_error.hpp"
#include "quorvel/engine/model_download.hpp"

namespace quorvel::engine {
namespace {

// Hashes a file in fixed-size pieces, so memory use does not grow with the file, and returns the
// digest as lowercase hex. The descriptor, digest context and buffer are owned by local objects,
// which release them on each early return. Failures to open or read give the system's last error,
// while OpenSSL failures become fixed generic codes.
constexpr std::size_t kReadBuffer = 1024 * 1024;

// A negative fd owns nothing. Copying an Fd would close the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::expected<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(detail::last_error());
  // The whole file is read once, front to back: let the kernel read ahead.
  (void)::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));

  // On the heap, since 1 MiB could overrun a small thread stack.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBuffer]);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.get(), kReadBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::last_error());
    }
    if (n == 0) break;
    // A read may return less than the buffer holds, so only the n bytes just read are hashed.
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1)
      return std::unexpected(std::make_error_code(std::errc::io_error));
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return std::unexpected(std::make_error_code(std::errc::io_error));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  // SHA-256 gives 32 bytes, hence 64 characters; a byte 0x3f becomes 3 from its high half, then f.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

}  // namespace quorvel::engine
